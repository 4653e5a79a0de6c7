#pragma once
// The small controls the screens are built of, drawn the way the plant's staff know them
// from the phone-style layout: an on/off switch, a spinning busy indicator, a label that
// acts as a link, a list row with an icon and a "more" arrow, the green bar atop a page, the toast and
// the loading overlay.

#include <QAbstractButton>
#include <QDateEdit>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

class QHBoxLayout;
class QToolButton;
class QVariantAnimation;

namespace korvane {

// The product's green: toolbars, the drawer, buttons, switches, the busy arc.
inline constexpr QRgb KorvaneGreen = 0xFF28A745;
// The same green as a style sheet writes it ("#28a745").
inline QString KorvaneGreenName() { return QColor::fromRgba(KorvaneGreen).name(); }

// An on/off switch (checkable): a pill with a knob; Space toggles it, and a ring shows it
// has the focus.
class TSwitch : public QAbstractButton {
  Q_OBJECT
public:
  explicit TSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {44, 24}; }

protected:
  void paintEvent(QPaintEvent* event) override;
};

// A spinning 270° arc (one turn a second), hidden until started.
class TBusyIndicator : public QWidget {
  Q_OBJECT
public:
  explicit TBusyIndicator(QWidget* parent = nullptr, QColor colour = QColor::fromRgba(KorvaneGreen), int size = 24,
                          int stroke = 3);
  void Start();
  void Stop();
  bool Running() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor FColour;
  int FStroke;
  QVariantAnimation* FSpin;
  double FAngle = 0;
};

// A label that is clicked like a link, or reached with Tab and taken with Enter or Space.
class TLinkLabel : public QLabel {
  Q_OBJECT
public:
  explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);
signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// A row of a menu list: icon, text and the "more" arrow; clicked unless disabled. Reached
// with Tab, or with the arrows from the row beside it; Enter or Space takes it.
class TListRow : public QFrame {
  Q_OBJECT
public:
  TListRow(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
  QLabel* TextLabel() const { return FText; }
  QLabel* DetailLabel() const { return FDetail; }
signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  QLabel* FText;
  QLabel* FDetail;
};

// A date edit that takes typed digits wherever it was clicked: the click that gives it the
// focus selects the day, so a whole date can be typed in digits; a later click selects the
// part under the cursor. Digits replace the selected part and move on to the next.
class TDateEdit : public QDateEdit {
  Q_OBJECT
public:
  explicit TDateEdit(const QDate& date, QWidget* parent = nullptr);

protected:
  void focusInEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SelectPartAtCursor();
  bool FFocusedByClick = false;
};

// The green bar at the top of a page: buttons at its sides and the title between them.
class TToolBar : public QFrame {
  Q_OBJECT
public:
  enum class TSide { Left, Right };  // of the title

  TToolBar(QWidget* page, const char* name, const QString& title);
  // A button with a glyph ("‹" back, "+" new, "⟳" refresh) at that side of the title.
  QToolButton* AddButton(const QString& glyph, const char* name, TSide side);
  QLabel* Title = nullptr;

private:
  QHBoxLayout* FLeft;
  QHBoxLayout* FRight;
};

// The toast: a black rounded rectangle (its owner sets the opacity and the white text).
class TToast : public QWidget {
public:
  explicit TToast(QWidget* parent) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent* event) override;
};

// The overlay: covers its parent (and keeps covering it when it is resized), painted in
// the back colour at 70 %, and takes every click meant for what lies below. Its arc and
// caption sit on the middle line of the form it is centred on, placed again whenever the
// overlay or that form changes size: a screen opened a moment ago has not had its real
// size yet.
class TLoadingOverlay : public QWidget {
public:
  TLoadingOverlay(QWidget* parent, QWidget* centreOn, QColor back);
  // The spinning arc ("LoadingArc") in that colour, started.
  void ShowArc(QColor colour);
  // The caption ("LoadingText") in that colour.
  void ShowCaption(const QString& text, QColor colour);
  // Puts the arc and the caption in their places.
  void Place();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
  QPointer<QWidget> FCentreOn;
  QPointer<QWidget> FArc;
  QPointer<QLabel> FCaption;
  QColor FBack;
};

// True for the keys that take a focused row, link or action: Enter, Return, Space.
bool IsActivationKey(const QKeyEvent& event);

// The program's logo: the green mark with the product's name, width × height.
QPixmap KorvaneLogo(int width, int height);

}  // namespace korvane
