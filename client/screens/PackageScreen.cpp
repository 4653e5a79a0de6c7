/*
 * Holds the parts the package screens share: a searchable package list, the details page with its
 * totals, messages grouped by process, and the load that fills them. RunLoad hides the target and
 * starts a worker; the work puts plain values into a shared holder, and a closing step on the main
 * thread moves them into the widgets. FCurrentId and FCurrentDate carry the chosen package across
 * list loads: cleared before the worker starts, set again from its result. The functions at the
 * end turn table rows into texts; those that walk a table leave its cursor moved.
 */
#include "client/screens/PackageScreen.h"

#include "client/screens/Controls.h"
#include "client/screens/ProcessamentoScreen.h"
#include "client/screens/QtText.h"
#include "client/shell/Messages.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <stdexcept>

namespace korvane {

namespace {

constexpr int ItemHeight = 65;

}  // namespace

// ---------------------------------------------------------------------------------------
// Package list

int TPackageListModel::rowCount(const QModelIndex& parent) const {
  // The model is flat: a valid parent is itself a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(FItems.size());
}

QVariant TPackageListModel::data(const QModelIndex& index, int role) const {
  // Keeps the cast below in range; an invalid index already covers negative rows, so just the
  // upper end needs its own test.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TPackageItem& item = FItems[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return item.Date;
    case IdRole: return item.Id;
    case TopRightRole: return item.TopRight;
    case BottomRightRole: return item.BottomRight;
    // The three visible texts joined, so one search box finds a package by date or by either
    // right-hand text.
    case SearchRole: return item.Date + ' ' + item.TopRight + ' ' + item.BottomRight;
    default: return {};
  }
}

void TPackageListModel::SetItems(std::vector<TPackageItem> items) {
  // The reset pair has to enclose the assignment: the filter and the view drop their old indexes
  // between the two calls, and the current row is lost with them.
  beginResetModel();
  FItems = std::move(items);
  endResetModel();
}

void TPackageItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // The view hands the same painter to one row after another; without the save and restore, this
  // row's font and pen would leak into the next.
  painter->save();
  const QRect box = option.rect;
  const bool focused = option.state & QStyle::State_HasFocus;  // the row the arrows have reached
  painter->fillRect(box, focused ? QColor(0xE8, 0xF5, 0xE9) : QColor(Qt::white));
  if (focused) painter->fillRect(QRect(box.left(), box.top(), 4, box.height()), QColor::fromRgba(KorvaneGreen));
  painter->setPen(QColor(0xE0, 0xE0, 0xE0));
  // QRect's bottom is the last pixel row inside the box: for a row from 0 with height 65 the line
  // is drawn at 64, so the next row does not paint over it.
  painter->drawLine(box.bottomLeft(), box.bottomRight());

  QFont date = option.font;
  date.setPixelSize(20);
  painter->setFont(date);
  painter->setPen(QColor(0x21, 0x21, 0x21));
  painter->drawText(box.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());

  QFont small = option.font;
  small.setPixelSize(11);
  painter->setFont(small);
  painter->setPen(QColor(0x75, 0x75, 0x75));
  // In a row of 65 pixels this leaves 49 (8 to 56) for the two small texts. The 28 pixels on the
  // right keep them clear of the arrow, which ends 10 pixels from the edge.
  const QRect texts = box.adjusted(0, 8, -28, -8);
  painter->drawText(texts, Qt::AlignTop | Qt::AlignRight, index.data(TPackageListModel::TopRightRole).toString());
  painter->drawText(texts, Qt::AlignBottom | Qt::AlignRight,
                    index.data(TPackageListModel::BottomRightRole).toString());

  QFont arrow = option.font;
  arrow.setPixelSize(24);
  painter->setFont(arrow);
  painter->setPen(QColor(0x9E, 0x9E, 0x9E));
  painter->drawText(box.adjusted(0, 0, -10, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("\u203A"));
  painter->restore();
}

// No width: the view stretches every row to its viewport. A width taken from the option
// would be cached with the uniform size, and rows measured before the scroll bar showed
// would reach under it, their right-hand texts cut off.
QSize TPackageItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {0, ItemHeight}; }

TPackageList::TPackageList(QWidget* parent, const char* name) : QWidget(parent) {
  setObjectName(name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  SearchBox = new QLineEdit(this);
  SearchBox->setObjectName("edtSearch");
  SearchBox->setPlaceholderText(Q(CapPesquisar));
  SearchBox->setClearButtonEnabled(true);
  SearchBox->setStyleSheet("QLineEdit { margin: 6px 8px; padding: 4px; }");
  layout->addWidget(SearchBox);
  FModel = new TPackageListModel(this);
  FFilter = new QSortFilterProxyModel(this);
  FFilter->setSourceModel(FModel);
  FFilter->setFilterRole(TPackageListModel::SearchRole);
  FFilter->setFilterCaseSensitivity(Qt::CaseInsensitive);
  View = new QListView(this);
  View->setObjectName("View");
  View->setModel(FFilter);
  // setItemDelegate does not take ownership; the view as parent is what frees the delegate.
  View->setItemDelegate(new TPackageItemDelegate(View));
  View->setUniformItemSizes(true);  // a year of packages lays out without measuring each
  View->setSelectionMode(QAbstractItemView::NoSelection);
  View->setFrameShape(QFrame::NoFrame);
  View->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  layout->addWidget(View, 1);
  // Fixed string, not a pattern: a typed dot or asterisk matches itself, and an empty box lets
  // every row through.
  connect(SearchBox, &QLineEdit::textChanged, FFilter, &QSortFilterProxyModel::setFilterFixedString);
  // The index belongs to the filter, not to the model, but data() is passed on to the source row,
  // so the id is right while a search hides rows.
  connect(View, &QListView::clicked, this,
          [this](const QModelIndex& index) { emit ItemClicked(index.data(TPackageListModel::IdRole).toDouble()); });
  // Both children report their keys to eventFilter before handling them themselves.
  View->installEventFilter(this);
  // From the search box, Down goes to the list.
  SearchBox->installEventFilter(this);
}

// Makes the list usable without a mouse: an activation key on the current row emits the same
// signal as a click, and Down leads from the search box into the rows. Returning true consumes the
// key; everything else goes on to the base class.
bool TPackageList::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto& key = *static_cast<QKeyEvent*>(event);
  if (watched == View && IsActivationKey(key) && View->currentIndex().isValid()) {
    emit ItemClicked(View->currentIndex().data(TPackageListModel::IdRole).toDouble());
    return true;
  }
  // When the search leaves no rows, the focus stays in the box, where the text can still be
  // changed.
  if (watched == SearchBox && key.key() == Qt::Key_Down && FFilter->rowCount() > 0) {
    View->setFocus(Qt::TabFocusReason);
    // A row reached earlier stays current, so going back to the search box and down again does not
    // lose the place.
    if (!View->currentIndex().isValid()) View->setCurrentIndex(FFilter->index(0, 0));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TPackageList::SetItems(std::vector<TPackageItem> items) { FModel->SetItems(std::move(items)); }

// Counts the rows that pass the search, not all rows given to SetItems.
int TPackageList::ShownCount() const { return FFilter->rowCount(); }

// The row counts within the filtered rows, from 0 to ShownCount() - 1. Outside that range the
// index is invalid, its data empty and the result 0.
double TPackageList::IdAt(int row) const {
  return FFilter->index(row, 0).data(TPackageListModel::IdRole).toDouble();
}

// ---------------------------------------------------------------------------------------
// Details page

QWidget* ActionList(QWidget* parent, const char* name) {
  // An empty column for ActionRow, which adds its rows through this widget's layout and therefore
  // needs one to be set.
  auto* list = new QWidget(parent);
  list->setObjectName(name);
  auto* layout = new QVBoxLayout(list);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return list;
}

TListRow* ActionRow(QWidget* list, const QString& text, const char* name, QStyle::StandardPixmap icon) {
  auto* row = new TListRow(list->style()->standardIcon(icon), text, list);
  row->setObjectName(name);
  row->setFixedHeight(44);
  list->layout()->addWidget(row);
  return row;
}


TDetailsPage::TDetailsPage() {
  setObjectName("tbDetalhes");
  // A QWidget subclass does not paint a style sheet background unless this attribute is set.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet("QWidget#tbDetalhes { background: white; }");
}

// Creates the layout and the widgets, which the constructor leaves out, so it has to run once
// before Back, Header or Totals is used. The captions fix the number and order of the totals rows.
void TDetailsPage::Build(const std::vector<QString>& captions) {
  Body = new QVBoxLayout(this);
  Body->setContentsMargins(0, 0, 0, 0);
  Body->setSpacing(0);
  Bar = new TToolBar(this, "tbaDetalhes", "");
  Header = Bar->Title;
  Header->setObjectName("lbHeaderDetalhes");
  Back = Bar->AddButton(QStringLiteral("\u2039"), "actDetalhesVoltar", TToolBar::TSide::Left);
  Body->addWidget(Bar);
  Totals = new TDetailList(this, captions);
  Body->addWidget(Totals);
}

// ---------------------------------------------------------------------------------------
// Detail list

TDetailList::TDetailList(QWidget* parent, const std::vector<QString>& captions) : QWidget(parent) {
  setObjectName("lbxDetalhes");
  setAttribute(Qt::WA_StyledBackground);
  // Qt style sheets write the :: of a namespace as two hyphens; the selector must follow if the
  // class or namespace is renamed.
  setStyleSheet("korvane--TDetailList { background: white; }");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const QString& caption : captions) {
    auto* row = new QFrame(this);
    row->setObjectName("DetailRow");
    row->setFixedHeight(30);
    row->setStyleSheet("QFrame#DetailRow { border-bottom: 1px solid #EEEEEE; }");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 0, 12, 0);
    auto* label = new QLabel(caption, row);
    label->setStyleSheet("color: #424242; font-size: 13px;");
    auto* value = new QLabel(row);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setStyleSheet("color: #212121; font-size: 13px; font-weight: bold;");
    line->addWidget(label, 1);
    line->addWidget(value);
    layout->addWidget(row);
    // Rows are kept in caption order, because SetValues fills them by position.
    FRows.emplace_back(caption, value);
  }
}

// Matches values to rows by position alone. Too few values blank the remaining rows, so an empty
// vector clears the whole list; values beyond the last row are ignored.
void TDetailList::SetValues(const std::vector<QString>& values) {
  for (std::size_t i = 0; i < FRows.size(); ++i) FRows[i].second->setText(i < values.size() ? values[i] : QString());
}

// The first row with this caption wins; an unknown caption gives an empty text, just like a row
// without a value.
QString TDetailList::Value(const QString& caption) const {
  for (const auto& [name, value] : FRows)
    if (name == caption) return value->text();
  return {};
}

// ---------------------------------------------------------------------------------------
// Grouped messages

TMessageGroups::TMessageGroups(QWidget* parent, const char* name) : QListWidget(parent) {
  setObjectName(name);
  setWordWrap(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lays the items out again when the width changes, so that wrapped messages get the height they
  // now need.
  setResizeMode(QListView::Adjust);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setStyleSheet("QListWidget::item { padding: 6px 8px; border-bottom: 1px solid #EEEEEE; }");
}

void TMessageGroups::SetMessages(const std::vector<std::pair<QString, QString>>& messages) {
  clear();
  // The processes in the order they first appear, each with its messages in row order.
  std::vector<std::pair<QString, std::vector<QString>>> groups;
  std::map<QString, std::size_t> groupOf;
  for (const auto& [process, message] : messages) {
    // The size is read before the group is added, so it is the index the new group will get. For
    // processes A, B, A: A is stored as 0, B as 1, and the second A finds 0, so its message joins
    // the first one's group.
    const auto [at, isNew] = groupOf.try_emplace(process, groups.size());
    if (isNew) groups.emplace_back(process, std::vector<QString>{});
    groups[at->second].second.push_back(message);
  }
  QFont headerFont = font();
  headerFont.setBold(true);
  for (const auto& [process, texts] : groups) {
    auto* header = new QListWidgetItem(process, this);
    // Marks the item as a header; Headers() tells headers from messages by this flag, not by their
    // look.
    header->setData(Qt::UserRole, true);
    header->setFont(headerFont);
    header->setBackground(QColor(0xEE, 0xEE, 0xEE));
    header->setFlags(Qt::ItemIsEnabled);
    // An item built with the list as parent appends itself and is owned by the list: creation
    // order is display order, and clear() frees the items.
    for (const QString& text : texts) new QListWidgetItem(text, this);
  }
}

QStringList TMessageGroups::Headers() const {
  QStringList headers;
  for (int i = 0; i < count(); ++i)
    if (item(i)->data(Qt::UserRole).toBool()) headers << item(i)->text();
  return headers;
}

// ---------------------------------------------------------------------------------------
// Loads and page changes

void TPackageScreen::ChangeTab(QWidget* ATab) {
  QPointer<QWidget> page = ATab;
  // Posted, so the page changes after the current event. A page destroyed by then leaves the
  // pointer null and nothing happens.
  Gate()->Post([this, page] {
    if (page) ActivateTab(page);
  });
}

// The work runs on the worker and must not touch widgets; done runs on the main thread, and only
// if the work succeeded. The toolbar and the list come back either way.
void TPackageScreen::RunLoad(QWidget* page, QWidget* toolbar, QWidget* list, TLoadOverlay overlay,
                             std::function<void()> work, std::function<void()> done) {
  if (overlay == TLoadOverlay::Shown)
    ShowLoadingOverlay(page, LayoutClient, ProcessamentoArcColour, ProcessamentoBackColour, QString(), true);
  // Keeps the toolbar's buttons from starting another load while this one runs.
  toolbar->setEnabled(false);
  // The hidden list keeps its place: the toolbar above it stays where it is.
  QSizePolicy keepPlace = list->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  list->setSizePolicy(keepPlace);
  list->hide();
  QPointer<QWidget> bar = toolbar;
  QPointer<QWidget> shown = list;
  StartWorker(Gate(), std::move(work), [this, bar, shown, done = std::move(done)](std::exception_ptr error) {
    if (!error && done) {
      try {
        done();
      } catch (...) {
        // A failure while filling the widgets takes the same path as one in the worker: the steps
        // below still run and the error is shown.
        error = std::current_exception();
      }
    }
    if (bar) bar->setEnabled(true);
    // Comes before the focus step, since a hidden widget cannot take the focus. If the user has
    // moved to another page meanwhile, the list is still not visible and the focus is left alone.
    if (shown) shown->show();
    // The keys go on where the load's result is.
    if (shown && shown->isVisible() && FocusLost() && !FocusFirstControl(shown))
      FocusFirstControl(TabControlClient->currentWidget());
    ThreadFinish_HideOverlay(error);
    // Emitted after failed loads too, so it tells that the load is over, not that there is data.
    emit LoadFinished();
  });
}

void TPackageScreen::RefreshDetails(TDetailsPage* page, QWidget* toolbar, TLoadOverlay overlay,
                                    std::function<std::vector<QString>()> read) {
  // Shared by both steps without a lock: the worker writes it, and the main thread reads it only
  // after the work has ended.
  auto values = std::make_shared<std::vector<QString>>();
  page->Totals->SetValues({});  // no totals of the package shown before, should the load fail
  RunLoad(
      page, toolbar, page->Totals, overlay, [values, read = std::move(read)] { *values = read(); },
      [this, page, values] {
        page->Totals->SetValues(*values);
        // Relies on read putting the date first, as DetailValues does.
        FDetalhesDate = values->empty() ? QString() : values->front();  // the package's date
      });
}

void TPackageScreen::RefreshPackageList(QWidget* toolbar, TPackageList* list, std::string_view topRight,
                                        TListLoader load) {
  struct TLoaded {
    std::vector<TPackageItem> Items;
    double Current = 0;
    QString Date;
  };
  auto loaded = std::make_shared<TLoaded>();
  // Taken before the reset below, so that the worker can look for the same package in the new
  // rows.
  const double remembered = FCurrentId;
  // The rows listed before go now: should the load fail, none of them stays to be chosen.
  list->SetItems({});
  FCurrentId = 0;
  FCurrentDate.clear();
  // The worker outlives this call, so topRight is copied into a string; the view's characters
  // might be gone by then.
  RunLoad(
      tbMain, toolbar, list, TLoadOverlay::Shown,
      [load = std::move(load), loaded, remembered, topRight = std::string(topRight)] {
        // Lives only as long as the work, which is why everything needed later is copied into the
        // holder.
        TMemTable scratch;
        TMemTable& table = load(scratch);
        loaded->Items = PackageItems(table, topRight, "TXTREPROCESSADO");
        // PackageItems has left the cursor past the last row, so it must be placed again before
        // the fields are read. With 12 remembered and rows 10, 12, 15, the cursor lands on 12; if
        // 12 is gone, LocateId leaves it on 10.
        if (remembered <= 0 || !LocateId(table, remembered)) table.First();
        // Current stays 0, which the closing step takes as "no package".
        if (table.IsEmpty()) return;
        loaded->Current = table.FieldByName("ID_TB_APURACAO").AsFloat();
        loaded->Date = DateText(table, "DATA_APURACAO");
      },
      [this, list, loaded] {
        list->SetItems(std::move(loaded->Items));
        FCurrentId = loaded->Current;
        FCurrentDate = loaded->Date;
        // Thrown after the list and the current package are set, so the screen is consistent;
        // RunLoad catches it and shows it as an error.
        if (FCurrentId == 0) throw std::runtime_error(std::string(MsgNaoHaRegistros));
      });
}

void TPackageScreen::ConfirmProcessing(const QString& question, TTipoProcessamento ATipo, const TDateTime& day,
                                       TCallbackProcessamento answered) {
  // The answer comes later, so the day and the callback are held by value. The page is looked up
  // only then: processing starts over the page current at the answer.
  Confirm(question, [this, ATipo, day, answered = std::move(answered)](bool yes) {
    if (!yes) return;
    IniciarProcessamento(*this, TabControlClient->currentWidget(), ATipo, day, answered, *FContext.Module,
                         *FContext.Config);
  });
}

QString DateText(TMemTable& table, std::string_view field) {
  TMemField value = table.FieldByName(field);
  return value.IsNull() ? QString() : Q(value.AsDateTime().ToDateText());
}

// Besides null, a zero date counts as no value. A time of exactly midnight is taken as a plain
// date and shown without a time.
QString DateTimeText(TMemTable& table, std::string_view field) {
  TMemField value = table.FieldByName(field);
  if (value.IsNull() || value.AsDateTime().IsZero()) return {};
  const TDateTime at = value.AsDateTime();
  return Q(at == at.DateOnly() ? at.ToDateText() : at.ToDateTimeText());
}

// Leaves the cursor on the first row with this id, or on the first row of the table when there is
// none. The exact comparison of doubles holds because the remembered id was read from the same
// field in the same way.
bool LocateId(TMemTable& table, double id) {
  for (table.First(); !table.Eof(); table.Next())
    if (table.FieldByName("ID_TB_APURACAO").AsFloat() == id) return true;
  table.First();
  return false;
}

QString FieldText(TMemTable& table, std::string_view field) {
  TMemField value = table.FieldByName(field);
  return value.IsNull() ? QString() : Q(value.AsString());
}

// Walks the whole table and leaves the cursor at its end; a caller that needs a row afterwards has
// to position it again.
std::vector<TPackageItem> PackageItems(TMemTable& table, std::string_view topRight, std::string_view bottomRight) {
  std::vector<TPackageItem> items;
  items.reserve(table.RecordCount());
  for (table.First(); !table.Eof(); table.Next())
    items.push_back({table.FieldByName("ID_TB_APURACAO").AsFloat(), DateText(table, "DATA_APURACAO"),
                     FieldText(table, topRight).trimmed(), FieldText(table, bottomRight).trimmed()});
  return items;
}

// Reads the current row without moving the cursor. The order is the date, the given date-times,
// then the six stage totals: two date-times make 1 + 2 + 6 = 9 values, and the page's captions
// must follow the same order.
std::vector<QString> DetailValues(TMemTable& totals, std::initializer_list<std::string_view> dateTimes) {
  static constexpr std::string_view StageTotals[] = {"TOTALESCALAABATE", "TOTALANIMAISABATE", "TOTALDESOSSAS",
                                                     "TOTALPROCESSADOS", "TOTALCAIXAS",       "TOTALMOVIMENTACOES"};
  std::vector<QString> values{DateText(totals, "DATAAPURACAO")};
  for (std::string_view field : dateTimes) values.push_back(DateTimeText(totals, field));
  for (std::string_view field : StageTotals) values.push_back(FieldText(totals, field));
  return values;
}

// Pairs stay in row order and a process may come back further down; TMessageGroups::SetMessages
// brings its messages together.
std::vector<std::pair<QString, QString>> ProcessMessages(TMemTable& table) {
  std::vector<std::pair<QString, QString>> messages;
  for (table.First(); !table.Eof(); table.Next())
    messages.emplace_back(FieldText(table, "PROCESSO"), FieldText(table, "MENSAGEM"));
  return messages;
}

}  // namespace korvane
