// The privacy policy window: the parsed policy's blocks in a read-only text view, one style per
// kind of block. Not modal; each opening makes a new window, destroyed when it is closed.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include "i18n/privacy_html_parser.h"

class QTextEdit;

namespace bkf::ui {

class PrivacyDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int START_WIDTH = 700;
    static constexpr int START_HEIGHT = 520;

    PrivacyDialog(QWidget* parent, const QString& title, const PrivacyBlocks& blocks, const QIcon& icon);

    QTextEdit* text_view = nullptr;
};

}  // namespace bkf::ui
