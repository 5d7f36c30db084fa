// The headers nearly every window test includes, compiled once for all of them
// (target_precompile_headers in CMakeLists.txt): Qt Test, the widgets the tests reach
// for, and the window itself.
#pragma once
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/main_window.h"
