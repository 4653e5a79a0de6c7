/*
 * Draws and drives the small widgets that the client's screens are built from: switch, busy arc,
 * link, list row, date field, tool bar, toast and loading overlay. Links and rows turn a left
 * click or an activation key into the same clicked signal, and rows also pass the focus among
 * themselves through the layout they share. The overlay reuses the busy arc and follows its
 * parent's size through an event filter. Its arc and caption are created first and positioned
 * afterwards by Place, which reads which of the two exist.
 */
#include "client/screens/Controls.h"

#include "client/screens/MDForm.App.h"
#include "client/screens/QtText.h"
#include "client/shell/Messages.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>

#include <utility>

namespace korvane {

namespace {

// The link's style sheet spells this colour out again as #1B5E20, so a change here has to be made
// there too.
const QColor FocusColour(0x1B, 0x5E, 0x20);
constexpr int ToolBarHeight = 48;
// The loading overlay's arc, and how far above the middle line it sits (the caption as far below).
constexpr int ArcSize = 50;
constexpr int ArcStroke = 5;
constexpr int ArcOffset = 30;
constexpr double OverlayOpacity = 0.7;

// The next or previous visible, enabled row of the same list.
TListRow* NeighbourRow(QWidget* row, bool next) {
  QWidget* list = row->parentWidget();
  if (!list || !list->layout()) return nullptr;
  QLayout* rows = list->layout();
  const int count = rows->count();
  int at = rows->indexOf(row);
  // Steps before looking, so the row itself is not a candidate, and stops at either end without
  // wrapping. From row 1 going down with row 2 disabled, the answer is row 3. Spacers and other
  // widgets fail the cast and are passed over.
  for (at += next ? 1 : -1; at >= 0 && at < count; at += next ? 1 : -1) {
    auto* other = qobject_cast<TListRow*>(rows->itemAt(at)->widget());
    if (other && other->isVisible() && other->isEnabled()) return other;
  }
  return nullptr;
}

}  // namespace

// Key_Return is the main key and Key_Enter the one on the keypad; both have to be listed.
bool IsActivationKey(const QKeyEvent& event) {
  return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter || event.key() == Qt::Key_Space;
}

TSwitch::TSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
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
  // Disabled and checked is the one case that replaces the track colour chosen above, with a pale
  // green, so a disabled switch still shows whether it is on.
  painter.setBrush(isEnabled() || !isChecked() ? track : QColor(0x9C, 0xD3, 0xA9));
  const QRectF body = QRectF(rect()).adjusted(1, 3, -1, -3);
  painter.drawRoundedRect(body, body.height() / 2, body.height() / 2);
  const double knob = height() - 4;
  // The knob keeps 2 pixels from either end. In a 50 by 30 switch it is 26 wide and sits at x = 2
  // when off, or at 50 - 26 - 2 = 22 when on.
  const double x = isChecked() ? width() - knob - 2 : 2;
  painter.setBrush(Qt::white);
  painter.setPen(QPen(hasFocus() ? FocusColour : QColor(0x90, 0x90, 0x90), hasFocus() ? 2 : 0.5));
  painter.drawEllipse(QRectF(x, 2, knob, knob));
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(FocusColour, 1.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), height() / 2.0, height() / 2.0);
  }
}

TBusyIndicator::TBusyIndicator(QWidget* parent, QColor colour, int size, int stroke)
    : QWidget(parent), FColour(colour), FStroke(stroke), FSpin(new QVariantAnimation(this)) {
  setFixedSize(size, size);
  FSpin->setStartValue(0.0);
  FSpin->setEndValue(360.0);
  FSpin->setDuration(1000);
  // A count of -1 repeats the turn until Stop; 0 and 360 degrees look alike, so the restart
  // doesn't show.
  FSpin->setLoopCount(-1);
  connect(FSpin, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
    FAngle = angle.toDouble();
    update();
  });
  // An explicit hide keeps the arc from appearing along with its parent before Start is called.
  hide();
}

void TBusyIndicator::Start() {
  show();
  // With animations off the arc is still shown, standing still at its last angle.
  if (TMDAppForm::AnimationsEnabled()) FSpin->start();
}

void TBusyIndicator::Stop() {
  FSpin->stop();
  hide();
}

// Asks for visibility, not for the animation's state, so it also holds with animations off. Qt
// counts a widget under a hidden ancestor as not visible, and then this is false even after Start.
bool TBusyIndicator::Running() const { return isVisible(); }

void TBusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Moves the origin to the centre and back around the rotation; otherwise the arc would swing
  // about the top left corner.
  painter.translate(width() / 2.0, height() / 2.0);
  painter.rotate(FAngle);
  painter.translate(-width() / 2.0, -height() / 2.0);
  painter.setPen(QPen(FColour, FStroke, Qt::SolidLine, Qt::RoundCap));
  // The pen straddles the line it draws, so half its width is kept inside: a stroke of 5 needs 2.5
  // on each side or its outer edge is clipped.
  const double inset = FStroke / 2.0;
  // Qt counts arc angles in sixteenths of a degree and a negative span runs clockwise, so this
  // draws three quarters of a circle.
  painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 0, -270 * 16);
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setAlignment(Qt::AlignCenter);
  setFocusPolicy(Qt::StrongFocus);
  // The unfocused border is transparent, not absent, so the text doesn't shift when the focus
  // border appears.
  setStyleSheet("QLabel { color: #1565C0; border: 1px solid transparent; } QLabel:disabled { color: #9E9E9E; }"
                "QLabel:focus { border: 1px solid #1B5E20; background: #E8F5E9; text-decoration: underline; }");
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Acts on release inside the label, so a press can be cancelled by sliding off before letting
  // go.
  if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
  if (isEnabled() && IsActivationKey(*event)) {
    emit clicked();
    // Returning without the base class leaves the key event accepted, so it doesn't travel on to
    // the parent.
    return;
  }
  QLabel::keyPressEvent(event);
}

TListRow::TListRow(const QIcon& icon, const QString& text, QWidget* parent) : QFrame(parent) {
  setFixedHeight(48);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Qt style sheets write the namespace separator as two dashes. The white left border reserves
  // the 4 pixels that turn green on focus, which keeps the contents in place.
  setStyleSheet(
      QString("korvane--TListRow { border-bottom: 1px solid #E0E0E0; border-left: 4px solid white; background: white; }"
              "korvane--TListRow:focus { border-left: 4px solid %1; background: #E8F5E9; }")
          .arg(KorvaneGreenName()));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 0, 12, 0);
  auto* iconLabel = new QLabel(this);
  iconLabel->setPixmap(icon.pixmap(24, 24));
  layout->addWidget(iconLabel);
  FText = new QLabel(text, this);
  FText->setStyleSheet("font-size: 12pt; color: #212121;");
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

void TListRow::keyPressEvent(QKeyEvent* event) {
  if (isEnabled() && IsActivationKey(*event)) {
    emit clicked();
    return;
  }
  if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
    if (TListRow* other = NeighbourRow(this, event->key() == Qt::Key_Down)) other->setFocus(Qt::TabFocusReason);
    // The arrow is consumed even when no neighbour was found, so at the end of the list the focus
    // stays on this row.
    return;
  }
  QFrame::keyPressEvent(event);
}

void TListRow::changeEvent(QEvent* event) {
  // The label's own style sheet fixes its colour, so disabling the row wouldn't grey it.
  // setStyleSheet replaces the whole sheet, which is why the font size is repeated.
  if (event->type() == QEvent::EnabledChange)
    FText->setStyleSheet(isEnabled() ? "font-size: 12pt; color: #212121;" : "font-size: 12pt; color: #9E9E9E;");
  QFrame::changeEvent(event);
}

TDateEdit::TDateEdit(const QDate& date, QWidget* parent) : QDateEdit(date, parent) {
  lineEdit()->installEventFilter(this);  // the clicks go to the edit's text field
}

void TDateEdit::focusInEvent(QFocusEvent* event) {
  QDateEdit::focusInEvent(event);
  // Rewritten on each focus gain, so arriving by keyboard clears a flag left from an earlier
  // click.
  FFocusedByClick = event->reason() == Qt::MouseFocusReason;
  SelectPartAtCursor();
}

bool TDateEdit::eventFilter(QObject* watched, QEvent* event) {
  // Once the click has placed the cursor: the day when the click brought the focus, else
  // the part under the cursor.
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease)
    QTimer::singleShot(0, this, [this] {
      // The zero timer runs this after the line edit has handled the release. The exchange clears
      // the flag, so the next click in an already focused field selects the part it lands on.
      if (std::exchange(FFocusedByClick, false)) setCurrentSectionIndex(0);
      SelectPartAtCursor();
    });
  return QDateEdit::eventFilter(watched, event);
}

void TDateEdit::SelectPartAtCursor() {
  if (currentSection() != QDateTimeEdit::NoSection) setSelectedSection(currentSection());
}

QPixmap KorvaneLogo(int width, int height) {
  QPixmap logo(width, height);
  // A new pixmap has undefined contents, so it is cleared before painting.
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
  // Multiplying first keeps the integer division exact enough: for a height of 40 the letter is 24
  // pixels, and the name below is 16. The width must exceed height + 10 to leave room for the
  // name.
  letter.setPixelSize(mark * 3 / 5);
  painter.setFont(letter);
  painter.drawText(QRectF(0, 0, mark, mark), Qt::AlignCenter, "K");
  painter.setPen(QColor(0x21, 0x21, 0x21));
  QFont name = painter.font();
  name.setPixelSize(mark * 2 / 5);
  painter.setFont(name);
  painter.drawText(QRectF(mark + 10, 0, width - mark - 10, mark), Qt::AlignVCenter | Qt::AlignLeft, Q(CapKorvane));
  return logo;
}

TToolBar::TToolBar(QWidget* page, const char* name, const QString& title) : QFrame(page) {
  setObjectName(name);
  setFixedHeight(ToolBarHeight);
  // The selector names this one object because QLabel is a QFrame too, and a plain QFrame rule
  // would reach the title.
  setStyleSheet(QString("QFrame#%1 { background: %2; }").arg(name, KorvaneGreenName()));
  auto* bar = new QHBoxLayout(this);
  bar->setContentsMargins(4, 0, 4, 0);
  FLeft = new QHBoxLayout;
  FRight = new QHBoxLayout;
  auto* leftBox = new QWidget(this);
  leftBox->setLayout(FLeft);
  // Both side boxes have the same fixed width, which keeps the title centred whatever buttons each
  // side holds.
  leftBox->setFixedWidth(72);
  FLeft->setContentsMargins(0, 0, 0, 0);
  FLeft->addStretch(1);
  auto* rightBox = new QWidget(this);
  rightBox->setLayout(FRight);
  rightBox->setFixedWidth(72);
  FRight->setContentsMargins(0, 0, 0, 0);
  FRight->addStretch(1);
  Title = new QLabel(title, this);
  Title->setAlignment(Qt::AlignCenter);
  Title->setWordWrap(true);  // "Log de erros no envio - DD/MM/YYYY" takes two lines
  Title->setStyleSheet("color: white; font-size: 15px; font-weight: bold;");
  bar->addWidget(leftBox);
  bar->addWidget(Title, 1);
  bar->addWidget(rightBox);
}

QToolButton* TToolBar::AddButton(const QString& glyph, const char* name, TSide side) {
  auto* button = new QToolButton(this);
  button->setObjectName(name);
  button->setText(glyph);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setStyleSheet("QToolButton { color: white; font-size: 22px; border: 1px solid transparent; padding: 0 6px; }"
                        "QToolButton:focus { border: 1px solid white; border-radius: 4px; background: #1E7E34; }"
                        "QToolButton:disabled { color: #A5D6A7; }");
  if (side == TSide::Right)
    FRight->addWidget(button);
  else
    FLeft->insertWidget(FLeft->count() - 1, button);
  return button;
}

void TToast::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawRoundedRect(rect(), 10, 10);
}

TLoadingOverlay::TLoadingOverlay(QWidget* parent, QWidget* centreOn, QColor back)
    : QWidget(parent), FCentreOn(centreOn), FBack(back) {
  // Stops mouse events the overlay doesn't handle from passing up to the parent it covers.
  setAttribute(Qt::WA_NoMousePropagation);
  setGeometry(parent->rect());
  parent->installEventFilter(this);
  if (centreOn != parent) centreOn->installEventFilter(this);
}

void TLoadingOverlay::ShowArc(QColor colour) {
  auto* arc = new TBusyIndicator(this, colour, ArcSize, ArcStroke);
  arc->setObjectName("LoadingArc");
  arc->Start();
  FArc = arc;
}

void TLoadingOverlay::ShowCaption(const QString& text, QColor colour) {
  auto* caption = new QLabel(text, this);
  caption->setObjectName("LoadingText");
  caption->setAlignment(Qt::AlignCenter);
  caption->setWordWrap(true);
  caption->setStyleSheet(QString("color: %1; font-size: 14px; background: transparent;").arg(colour.name()));
  // A child added to a parent already on screen stays hidden until shown.
  caption->show();
  FCaption = caption;
}

void TLoadingOverlay::Place() {
  // Just the form's size is used, so its top left corner is taken to be the overlay's own.
  const QWidget* form = FCentreOn ? FCentreOn.data() : parentWidget();
  const int centerY = form->height() / 2;
  // With a caption in a form 400 high, the arc runs from 170 to 220 and the caption starts at 230.
  if (FArc) FArc->move((form->width() - ArcSize) / 2, FCaption ? centerY - ArcOffset : centerY);
  if (FCaption) {
    FCaption->setMaximumWidth(form->width());
    FCaption->adjustSize();
    FCaption->move((form->width() - FCaption->width()) / 2,
                   FArc ? centerY + ArcOffset : centerY - FCaption->height() / 2);
  }
}

bool TLoadingOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Resize) return false;
  if (watched == parentWidget()) setGeometry(parentWidget()->rect());
  Place();
  // False lets the resize go on to the watched widget; the filter merely observes it.
  return false;
}

void TLoadingOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor fill = FBack;
  // Scales the colour's own alpha: an opaque one is painted at 0.7, one of 0.5 at 0.35. Working on
  // a copy keeps repeated paints from fading it further.
  fill.setAlphaF(fill.alphaF() * OverlayOpacity);
  painter.fillRect(rect(), fill);
}

}  // namespace korvane
