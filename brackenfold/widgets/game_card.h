// One game of the library panel: a framed card with the game's name, where its folder is, and a
// button that sends the game's downloads elsewhere. A left click on the card, its name or its button row
// opens the game's folder; the button does only its own action. A card whose game is being moved takes no
// clicks.
#pragma once

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;

namespace bkf::ui {

class RoundedButton;

// A tool tip that shows `text` character for character (Qt reads a tool tip that looks like markup
// as markup).
QString plain_tool_tip(const QString& text);

class GameCard : public QFrame {
    Q_OBJECT
public:
    // `folder`: where the game's folder is, shown under its name.
    GameCard(QWidget* parent, const QString& title, const QString& folder, const QString& button_text,
             std::function<void()> open, std::function<void()> redirect);

    QString title() const;
    RoundedButton* redirect_button() const { return button_; }
    // Busy: dimmed, clicks on the card and its button do nothing.
    void set_busy(bool busy);
    bool busy() const { return busy_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString full_title_;
    QString full_folder_;
    QLabel* title_ = nullptr;
    QLabel* folder_ = nullptr;
    RoundedButton* button_ = nullptr;
    std::function<void()> open_;
    bool busy_ = false;
};

}  // namespace bkf::ui
