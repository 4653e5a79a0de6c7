#pragma once
// What the window tests share: one application object for the whole test program (made
// before the first test, gone after the last, with every worker ended first), animations
// off, and the screenshots every test may write of a page.

#include "KorvaneVersion.h"

#include "client/screens/MainThread.h"
#include "client/screens/MDForm.App.h"
#include "support/QtWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QDir>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace korvane::test {

class TQtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    FApplication = std::make_unique<QApplication>(FArgc, FArgv);
    QApplication::setApplicationName("ekorvane-tests");
    TMDAppForm::SetAnimationsEnabled(false);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(60)));
    FApplication.reset();
  }

private:
  int FArgc = 1;
  char FName[20] = "test_client_screens";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApplication;
};

// The client's version in brackets, as every error text it shows ends.
inline const std::string VersionMark = "[" + std::string(KorvaneClientVersion) + "]";
// The end of every error text the client shows: a blank line and the version mark.
inline const std::string ErrorFooter = "\r\n\r\n" + VersionMark;

// Writes the widget as it looks now to <build>/screens/<name>.png (docs/screens/ keeps
// copies of them).
inline void SaveScreen(QWidget& widget, const std::string& name) {
  const QString folder = QString(KORVANE_BINARY_DIR) + "/screens";
  QDir().mkpath(folder);
  EXPECT_TRUE(widget.grab().save(folder + "/" + QString::fromStdString(name) + ".png")) << name;
}

// The widget of that object name and type below `root`, found as a user's tools find it;
// throws when there is none, so that the test fails naming it.
template <class T = QWidget>
T& Child(QObject& root, const char* name) {
  T* child = root.findChild<T*>(QString::fromLatin1(name));
  if (!child) throw std::runtime_error(std::string("no ") + T::staticMetaObject.className() + " named " + name);
  return *child;
}

// The child of that object name and type right below `parent`, for a name that a screen
// nested below it uses again.
template <class T = QWidget>
T& DirectChild(QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
  if (!child)
    throw std::runtime_error(std::string("no ") + T::staticMetaObject.className() + " named " + name + " right below " +
                             parent.objectName().toStdString());
  return *child;
}

// The message box now shown by the window, or null.
inline QMessageBox* ShownMessageBox(QWidget& window, const char* name = "MessageBox") {
  for (auto* box : window.findChildren<QMessageBox*>(name))
    if (box->isVisible()) return box;
  return nullptr;
}

// The text of the message box now shown, or "" (the box is closed with OK).
inline std::string TakeMessage(QWidget& window) {
  QMessageBox* box = ShownMessageBox(window);
  if (!box) return {};
  const std::string text = box->text().toStdString();
  box->button(QMessageBox::Ok)->click();
  QApplication::processEvents();
  return text;
}

}  // namespace korvane::test
