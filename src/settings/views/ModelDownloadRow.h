#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace murmelo {

class CapsuleButton;
class ModelDownloadTask;

// One model that is not installed yet: its name and size, and a Download button that turns
// into a progress bar with Cancel while the task runs, and into the downloader's message with
// "Try again" when it fails.
class ModelDownloadRow : public QWidget {
  Q_OBJECT
 public:
  ModelDownloadRow(const QString& title, qint64 sizeBytes, ModelDownloadTask& task,
                   QWidget* parent = nullptr);

  // "Downloading 42 % · 58.8 of 140.0 MB"; without a known total only the megabytes so far.
  static QString progressText(qint64 received, qint64 total);

 private:
  void showIdle(const QString& error);
  void showRunning();
  void showProgress(double fraction, qint64 received, qint64 total);

  ModelDownloadTask& task_;
  QLabel* status_;
  QProgressBar* bar_;
  CapsuleButton* download_;
  CapsuleButton* cancel_;
};

}  // namespace murmelo
