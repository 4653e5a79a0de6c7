/*
 * Draws and styles a few small Qt controls and paints the product logo as a pixmap. The switch
 * leaves clicking and its checked state to QAbstractButton and only paints the result. The busy
 * indicator is driven by an animation that stores an angle and asks for a repaint, between Start
 * and Stop. The link label and the list row turn a left-button release inside their bounds into a
 * clicked signal, then pass the event to their base class.
 */
#include "client/screens/Controls.h"

#include "client/screens/MDForm.App.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace korvane {

TSwitch::TSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void TSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor track = !isEnabled() ? QColor(0xD0, 0xD0, 0xD0)
                       : isChecked() ? QColor::fromRgba(KorvaneGreen)
                                     : QColor(0xB0, 0xB0, 0xB0);
  painter.setPen(Qt::NoPen);
  // A switch that is disabled but on gets a pale green instead of the grey, so its state can still
  // be read.
  painter.setBrush(isEnabled() || !isChecked() ? track : QColor(0x9C, 0xD3, 0xA9));
  const QRectF body = QRectF(rect()).adjusted(1, 3, -1, -3);
  painter.drawRoundedRect(body, body.height() / 2, body.height() / 2);
  // In a 50 by 28 switch the track is 22 high with a radius of 11, and the knob is 24 across,
  // standing out one pixel above and below. Its left edge is at 2 when off and at 50 - 24 - 2 = 24
  // when on.
  const double knob = height() - 4;
  const double x = isChecked() ? width() - knob - 2 : 2;
  painter.setBrush(Qt::white);
  painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 0.5));
  painter.drawEllipse(QRectF(x, 2, knob, knob));
}

TBusyIndicator::TBusyIndicator(QWidget* parent, QColor colour, int size, int stroke)
    : QWidget(parent), FColour(colour), FStroke(stroke), FSpin(new QVariantAnimation(this)) {
  setFixedSize(size, size);
  FSpin->setStartValue(0.0);
  FSpin->setEndValue(360.0);
  FSpin->setDuration(1000);
  // A loop count of -1 repeats the one-second turn until Stop.
  FSpin->setLoopCount(-1);
  connect(FSpin, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
    FAngle = angle.toDouble();
    update();
  });
  hide();
}

// With animations turned off the arc is still shown, only standing still.
void TBusyIndicator::Start() {
  show();
  if (TMDAppForm::AnimationsEnabled()) FSpin->start();
}

void TBusyIndicator::Stop() {
  FSpin->stop();
  hide();
}

// This asks for visibility, not for the animation, so it also holds when animations are off. Qt
// reports a widget as not visible while a parent is hidden, and the answer is then false.
bool TBusyIndicator::Running() const { return isVisible(); }

void TBusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Rotation acts about the painter's origin, so the origin is moved to the centre, turned and
  // moved back.
  painter.translate(width() / 2.0, height() / 2.0);
  painter.rotate(FAngle);
  painter.translate(-width() / 2.0, -height() / 2.0);
  painter.setPen(QPen(FColour, FStroke, Qt::SolidLine, Qt::RoundCap));
  // A stroke is centred on its path: a width of 4 needs an inset of 2 to stay inside the widget.
  const double inset = FStroke / 2.0;
  // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise. The
  // three-quarter arc leaves a gap that makes the turning visible.
  painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 0, -270 * 16);
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setAlignment(Qt::AlignCenter);
  setStyleSheet("QLabel { color: #1565C0; } QLabel:disabled { color: #9E9E9E; }");
}

// Releasing outside the label cancels the click. The base handler runs after the signal, so a
// connected slot must not delete the label directly.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QLabel::mouseReleaseEvent(event);
}

TListRow::TListRow(const QIcon& icon, const QString& text, QWidget* parent) : QFrame(parent) {
  setFixedHeight(48);
  setCursor(Qt::PointingHandCursor);
  // Qt style sheets write the namespace separator as two dashes. Naming the type keeps the border
  // off the labels inside the row.
  setStyleSheet("korvane--TListRow { border-bottom: 1px solid #E0E0E0; background: white; }");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 0, 12, 0);
  auto* iconLabel = new QLabel(this);
  iconLabel->setPixmap(icon.pixmap(24, 24));
  layout->addWidget(iconLabel);
  FText = new QLabel(text, this);
  FText->setStyleSheet("font-size: 12pt; color: #212121;");
  // The stretch of 1 gives the text all the spare width and pushes the detail and the arrow to the
  // right edge.
  layout->addWidget(FText, 1);
  FDetail = new QLabel(this);
  FDetail->setStyleSheet("font-size: 9pt; color: #757575;");
  layout->addWidget(FDetail);
  auto* more = new QLabel(QStringLiteral("\u203A"), this);  // the "more" accessory
  more->setObjectName("MoreAccessory");
  more->setStyleSheet("font-size: 18pt; color: #9E9E9E;");
  layout->addWidget(more);
}

void TListRow::mouseReleaseEvent(QMouseEvent* event) {
  if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QFrame::mouseReleaseEvent(event);
}

// The text has a fixed colour in its own style sheet, so disabling the row would not grey it
// unless the sheet is replaced here.
void TListRow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange)
    FText->setStyleSheet(isEnabled() ? "font-size: 12pt; color: #212121;" : "font-size: 12pt; color: #9E9E9E;");
  QFrame::changeEvent(event);
}

// The mark is a square as high as the pixmap, and the name takes the rest. At 200 by 50 the
// corners have a radius of 10, the letter is 30 pixels, and the name is 20 pixels, starting at 60
// with 140 left. The width must exceed the height by more than 10 to leave the name any room.
QPixmap KorvaneLogo(int width, int height) {
  QPixmap logo(width, height);
  // A new pixmap has undefined content, so it is cleared before painting.
  logo.fill(Qt::transparent);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  const int mark = height;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(KorvaneGreen));
  painter.drawRoundedRect(QRectF(0, 0, mark, mark), mark / 5.0, mark / 5.0);
  painter.setPen(Qt::white);
  QFont letter = painter.font();
  letter.setBold(true);
  letter.setPixelSize(mark * 3 / 5);
  painter.setFont(letter);
  painter.drawText(QRectF(0, 0, mark, mark), Qt::AlignCenter, "K");
  painter.setPen(QColor(0x21, 0x21, 0x21));
  // This copies the painter's current font, so the name is bold like the letter.
  QFont name = painter.font();
  name.setPixelSize(mark * 2 / 5);
  painter.setFont(name);
  painter.drawText(QRectF(mark + 10, 0, width - mark - 10, mark), Qt::AlignVCenter | Qt::AlignLeft, "Korvane");
  return logo;
}

}  // namespace korvane
