// The Steam account dialog: user name, password and Steam Guard code for downloads that Steam
// refuses to an anonymous user. Built anew at each opening and destroyed when closed; it keeps
// nothing, and what is typed leaves it only through the save callback.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace bkf::ui {

class SteamAccountDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int WIDTH = 460;
    static constexpr int HINT_WRAP = 410;

    struct Texts {
        QString title;
        QString hint;
        QString username;
        QString password;
        QString guard;
        QString save;
        QString clear;
        QString cancel;
    };
    using SaveAction =
        std::function<void(const QString& username, const QString& password, const QString& guard_code)>;
    using ClearAction = std::function<void()>;

    // Modal over the whole program, kept above `parent`; the user name field holds `username`.
    SteamAccountDialog(QWidget* parent, const Texts& texts, const QString& username, const QIcon& icon,
                       SaveAction on_save, ClearAction on_clear);

    QLabel* hint_label = nullptr;
    QLineEdit* username_entry = nullptr;
    QLineEdit* password_entry = nullptr;
    QLineEdit* guard_entry = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* cancel_button = nullptr;

private:
    void save_account();
    void clear_account();

    SaveAction on_save_;
    ClearAction on_clear_;
};

}  // namespace bkf::ui
