/*
 * Asks whether to fetch SteamCMD and, on yes, downloads it on a detached thread while the window
 * goes on handling events. The thread works on copies of the texts, address and target, and posts
 * progress and the result as queued calls, because widgets may be touched only on the window's
 * thread. Closing the dialog sets a flag shared with the thread, which the fetch reads through its
 * cancelled hook. A fetch that ends, well or with an error, reports through on_finished_ and then
 * accepts the dialog.
 */
#include "app/steamcmd_fetch_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>
#include <thread>

#include "engine/steamcmd_fetch.h"
#include "i18n/text_placeholders.h"
#include "net/http_client.h"
#include "text/path_text.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

QString qt(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The fetch's sentences, looked up before the worker starts (the texts belong to the window).
TextLookup copied_texts(const TextLookup& texts)
{
    // The transparent comparison lets find() take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> copy;
    for (const char* key : {"steamCmdFetchFailed", "steamCmdFetchNoSpace", "steamCmdFetchNotArchive",
                            "steamCmdFetchUnsafe", "steamCmdFetchTooLarge"}) {
        copy[key] = texts(key);
    }
    // A key outside the copied ones comes back as its own name, so a forgotten sentence shows up
    // as a key. A sentence the fetch newly needs has to be added to the list above.
    return [copy = std::move(copy)](std::string_view key) {
        const auto found = copy.find(key);
        return found != copy.end() ? found->second : std::string(key);
    };
}

}  // namespace

SteamcmdFetchDialog::SteamcmdFetchDialog(QWidget* parent, const TextLookup& texts, std::string url,
                                         std::filesystem::path target, const QIcon& icon,
                                         Finished on_finished)
    : QDialog(parent),
      texts_(texts),
      url_(std::move(url)),
      target_(std::move(target)),
      on_finished_(std::move(on_finished))
{
    setWindowTitle(qt(texts_("steamCmdFetchTitle")));
    if (!icon.isNull()) {
        setWindowIcon(icon);
    }
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("QDialog { background: #151b22; } QLabel { color: #b9d7e0; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    // Only the question shows the address as redact_url returns it; url_ stays as given for the
    // fetch.
    const std::string question =
        fill_placeholder(fill_placeholder(texts_("steamCmdFetchQuestion"), "url", redact_url(url_)), "path",
                         path_to_utf8(target_));
    message_label = new QLabel(qt(question), this);
    message_label->setFont(ui_font(9));
    message_label->setWordWrap(true);
    message_label->setFixedWidth(TEXT_WRAP);
    layout->addWidget(message_label);
    progress_bar = new QProgressBar(this);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    // A hidden widget takes no room in the layout, so the question shows without a gap until
    // start_fetch shows the bar.
    progress_bar->hide();
    layout->addWidget(progress_bar);

    auto* buttons = new QHBoxLayout;
    yes_button = new QPushButton(qt(texts_("steamCmdFetchYes")), this);
    no_button = new QPushButton(qt(texts_("steamCmdFetchNo")), this);
    // In the window's font, as every other text: the system's dialog font is not always there.
    for (QPushButton* button : {yes_button, no_button}) {
        button->setFont(ui_font(9));
    }
    yes_button->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(no_button);
    buttons->addWidget(yes_button);
    layout->addLayout(buttons);

    connect(yes_button, &QPushButton::clicked, this, &SteamcmdFetchDialog::start_fetch);
    connect(no_button, &QPushButton::clicked, this, &QDialog::reject);
    // Covers the no button, Escape and the title bar. The destructor sets the same flag for a
    // dialog destroyed without being closed, for example together with its parent.
    connect(this, &QDialog::rejected, this, [this] { cancelled_->store(true); });
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    // Reserves the height of the wrapped question. 440 fits the inner width: 480 less two margins
    // of 18 leaves 444.
    message_label->setMinimumHeight(message_label->heightForWidth(TEXT_WRAP));
    setFixedWidth(WIDTH);
}

SteamcmdFetchDialog::~SteamcmdFetchDialog()
{
    cancelled_->store(true);
}

// Runs once per dialog: the yes button stays disabled, and a failed fetch closes the dialog
// instead of returning to the question. The no button stays enabled and now cancels the fetch.
void SteamcmdFetchDialog::start_fetch()
{
    yes_button->setEnabled(false);
    progress_bar->show();
    const QString progress_text = qt(texts_("steamCmdFetchProgress"));
    // replace() changes the string in place, so it works on a copy and the template keeps its
    // {percent} for the next update.
    message_label->setText(QString(progress_text).replace(QStringLiteral("{percent}"), QStringLiteral("0")));
    const QPointer<SteamcmdFetchDialog> self(this);
    // A detached thread can outlive the dialog, so it captures copies and a shared flag, and not
    // the members themselves.
    std::thread([self, progress_text, texts = copied_texts(texts_), url = url_, target = target_,
                 cancelled = cancelled_] {
        QString error;
        SteamcmdFetchHooks hooks;
        hooks.cancelled = [cancelled] { return cancelled->load(); };
        // No percentage equals -1, so the first report is posted even when it is 0.
        int shown = -1;
        hooks.on_progress = [&](std::uint64_t received, std::uint64_t total) {
            // Cut to a whole percent: 150 of 400 bytes gives 37. An unknown total of 0 gives 0,
            // and more bytes than announced stay at 100.
            const int percent =
                total > 0 ? static_cast<int>(std::min<std::uint64_t>(100, received * 100 / total)) : 0;
            // Reports come more often than the percentage changes; equal ones are not queued.
            if (percent == shown) {
                return;
            }
            shown = percent;
            if (!self) {
                return;
            }
            QMetaObject::invokeMethod(
                self.data(),
                [self, progress_text, percent] {
                    if (self) {
                        self->progress_bar->setValue(percent);
                        self->message_label->setText(
                            QString(progress_text)
                                .replace(QStringLiteral("{percent}"), QString::number(percent)));
                    }
                },
                Qt::QueuedConnection);
        };
        try {
            HttpClient http;
            fetch_steamcmd(http, texts, url, target, hooks);
        } catch (const DownloadCancelled&) {
            return;  // the dialog was closed: nobody waits for an answer
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        if (!self) {
            return;
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, error] {
                if (self) {
                    // An empty error means success. The dialog shows no failure itself, so telling
                    // the user is up to the callback, which runs before accept() starts the
                    // closing.
                    if (self->on_finished_) {
                        self->on_finished_(error);
                    }
                    self->accept();
                }
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace bkf::ui
