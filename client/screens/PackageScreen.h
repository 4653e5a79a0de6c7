#pragma once
// What the two package screens (pending and sent packages) share: the package list with its search box, the list of a package's totals, the list of
// messages grouped under their process, and the way every load runs: on a worker, behind
// the overlay, with the page's toolbar disabled and its list hidden until the load ended.

#include "client/screens/Controls.h"
#include "client/screens/MDForm.App.h"
#include "client/sending/TraceabilitySettings.h"
#include "client/sending/uKorvaneProcessor.h"
#include "client/shell/ClientModule.Korvane.h"
#include "client/shell/ConfigGlobal.h"
#include "platform/data/MemTable.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QListWidget>
#include <QStyle>
#include <QStyledItemDelegate>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QSortFilterProxyModel;
class QToolButton;
class QVBoxLayout;

namespace korvane {

// What a package screen works with: the main window's connection and configuration, and
// where the traceability service is (read when a screen that sends is opened).
struct TPackageScreenContext {
  TClientModuleKorvane* Module = nullptr;
  TParamGlobal* Config = nullptr;
  std::function<TTraceabilitySettings()> ApiSettings;
  // The folder that receives the "json" folder of a send's payload files (the working
  // directory when empty).
  std::filesystem::path JsonRoot;
};

// One package in a list: its key, its date and the two small texts at its right.
struct TPackageItem {
  double Id = 0;
  QString Date;
  QString TopRight;
  QString BottomRight;
};

class TPackageListModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum TRole { IdRole = Qt::UserRole + 1, TopRightRole, BottomRightRole, SearchRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void SetItems(std::vector<TPackageItem> items);

private:
  std::vector<TPackageItem> FItems;
};

// Draws a package: the date large at the left, the two texts small and grey at the right,
// and the "more" arrow.
class TPackageItemDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list of packages with its search box. The rows come as a whole from a load; the
// search filters them as the user types.
class TPackageList : public QWidget {
  Q_OBJECT
public:
  TPackageList(QWidget* parent, const char* name);
  void SetItems(std::vector<TPackageItem> items);
  int ShownCount() const;
  // The key of the shown row, or 0.
  double IdAt(int row) const;
  QLineEdit* SearchBox = nullptr;
  QListView* View = nullptr;

signals:
  // A row was clicked, or taken with Enter or Space.
  void ItemClicked(double id);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TPackageListModel* FModel;
  QSortFilterProxyModel* FFilter;
};

// A package's totals: one row per caption, its value at the right.
class TDetailList : public QWidget {
  Q_OBJECT
public:
  TDetailList(QWidget* parent, const std::vector<QString>& captions);
  void SetValues(const std::vector<QString>& values);
  // The value shown in the row of that caption ("" when there is none).
  QString Value(const QString& caption) const;

private:
  std::vector<std::pair<QString, QLabel*>> FRows;
};

// A list of action rows under each other, and a row added to its end.
QWidget* ActionList(QWidget* parent, const char* name);
TListRow* ActionRow(QWidget* list, const QString& text, const char* name, QStyle::StandardPixmap icon);

// A package's details page ("tbDetalhes"): the green bar with the package's name and the way
// back to the list, the package's totals, and below them what the screen adds to Body.
// Its controls are made by Build, once the page is among the screen's pages, so that
// they take their place in the focus order after the pages built before them.
class TDetailsPage : public QWidget {
  Q_OBJECT
public:
  TDetailsPage();
  void Build(const std::vector<QString>& captions);
  TToolBar* Bar = nullptr;
  QLabel* Header = nullptr;
  QToolButton* Back = nullptr;
  TDetailList* Totals = nullptr;
  QVBoxLayout* Body = nullptr;
};

// Messages grouped under the process they belong to, each group headed by its name.
class TMessageGroups : public QListWidget {
  Q_OBJECT
public:
  TMessageGroups(QWidget* parent, const char* name);
  // (process, message) pairs in the order of the rows; a group for every process, in the
  // order the processes first appear.
  void SetMessages(const std::vector<std::pair<QString, QString>>& messages);
  // The headers shown, in order.
  QStringList Headers() const;
};

// The base of the package screens: what they work with, the package now current, the
// load pattern, the package list's load, processing with its question, and the deferred
// page change.
class TPackageScreen : public TMDAppForm {
  Q_OBJECT
public:
  explicit TPackageScreen(TPackageScreenContext context) : FContext(std::move(context)) {}

  // The package now current in the list (0 when none).
  double CurrentPackageId() const { return FCurrentId; }
  // Changes to the page after the current event has been handled.
  void ChangeTab(QWidget* ATab);

signals:
  // A load ended (after its end handler).
  void LoadFinished();

protected:
  // Whether a load covers its page with the loading overlay.
  enum class TLoadOverlay { Shown, None };
  // Runs `work` on a worker; meanwhile the overlay covers `page` (when shown), the
  // toolbar is disabled and the list hidden. On the main thread afterwards: `done` when the
  // work succeeded, then the toolbar and the list come back, then the overlay goes and a
  // failure is shown.
  void RunLoad(QWidget* page, QWidget* toolbar, QWidget* list, TLoadOverlay overlay, std::function<void()> work,
               std::function<void()> done);

  // Loads the current package's totals into the details page: `read` runs on the worker and
  // gives their rows (none when the package has no totals); FDetalhesDate is the package's
  // date once they are in.
  void RefreshDetails(TDetailsPage* page, QWidget* toolbar, TLoadOverlay overlay,
                      std::function<std::vector<QString>()> read);

  // Fills a table with the company's packages on the worker: the scratch table it is given,
  // or a table of its own (kept by whoever reads its current row later); returns the one
  // filled.
  using TListLoader = std::function<TMemTable&(TMemTable& scratch)>;
  // Loads the package list behind the overlay on tbMain: the package current before stays
  // current while it is listed (in the table too), otherwise the first; an empty list is
  // the error "Não há registros a serem exibidos". topRight names the field shown at the
  // top right of each row.
  void RefreshPackageList(QWidget* toolbar, TPackageList* list, std::string_view topRight, TListLoader load);

  // Asks the question; on Yes builds or rebuilds the day's package with the overlay on the
  // page now shown, and hands the server's message and status to `answered` on the main
  // thread.
  void ConfirmProcessing(const QString& question, TTipoProcessamento ATipo, const TDateTime& day,
                         TCallbackProcessamento answered);

  TPackageScreenContext FContext;
  double FCurrentId = 0;
  QString FCurrentDate;  // DATA_APURACAO of the current package, "DD/MM/YYYY"
  QString FDetalhesDate;  // DATAAPURACAO of the loaded totals ("" while they load)
};

// Text of a date-time field as "DD/MM/YYYY" ("" for null).
QString DateText(TMemTable& table, std::string_view field);
// A date-time with its time, or only its date when it has none ("" for null and the zero
// date).
QString DateTimeText(TMemTable& table, std::string_view field);
// Text of a field as it is ("" for null).
QString FieldText(TMemTable& table, std::string_view field);
// Reads every row of a table into items of the list.
std::vector<TPackageItem> PackageItems(TMemTable& table, std::string_view topRight, std::string_view bottomRight);
// Makes the row of that key the table's current one; false (the first row current) when
// there is none.
[[nodiscard]] bool LocateId(TMemTable& table, double id);
// The rows of a package's totals: its date (DATAAPURACAO), the date-times named, then the
// six stages' totals.
std::vector<QString> DetailValues(TMemTable& totals, std::initializer_list<std::string_view> dateTimes);
// (PROCESSO, MENSAGEM) of every row.
std::vector<std::pair<QString, QString>> ProcessMessages(TMemTable& table);

}  // namespace korvane
