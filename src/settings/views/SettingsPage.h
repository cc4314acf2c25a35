#pragma once

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace murmelo {

class SettingsRow;

// The layout shared by the settings pages: a vertical scroll view holding a leading-aligned
// column padded 36 × 32, which starts with the page's heading and subtitle and 24 points of
// space; the page then adds its rows and sections.
class SettingsPage : public QScrollArea {
  Q_OBJECT
 public:
  SettingsPage(const QString& heading, const QString& subtitle, QWidget* parent = nullptr);

  QVBoxLayout& column() { return *column_; }
  SettingsRow* addRow(const QString& title, const QString& desc, QWidget* trailing,
                      bool isLast = false);
  // Rows are a group when they follow each other; a section starts after `spacing` points.
  void addSpacing(int spacing);
  void addWidget(QWidget* widget, Qt::Alignment alignment = {});
  // Ends the column so the content stays at the top of a tall window.
  void finish();

  // The style sheet of the window's standard controls (pop-ups, fields, sliders), from the
  // palette tokens, so they sit on the dark background.
  static QString controlStyleSheet();

 private:
  QVBoxLayout* column_;
};

}  // namespace murmelo
