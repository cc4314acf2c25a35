/*
 * Shows one model variant's download state as a row: the title with an optional size, a status
 * line, a thin progress bar, and Download and Cancel buttons. Clicks go to the ModelDownloadTask
 * held by reference. The task's progress, failed, cancelled and finished signals move the row
 * between its idle, running and installed looks. At construction the row reads the task's running
 * state, last fraction and last error, so a row rebuilt in the middle of a download picks up from
 * where the task is.
 */
#include "settings/views/ModelDownloadRow.h"

#include "ui/Palette.h"
#include "ui/Typography.h"
#include "ui/CapsuleButton.h"
#include "settings/views/SettingsPage.h"
#include "transcription/ModelDownloadTask.h"
#include "transcription/ModelDownloader.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace murmelo {

namespace {

QString megabytes(qint64 bytes) {
  // Decimal megabytes with one decimal place: 58 800 000 bytes gives "58.8".
  return QString::number(double(bytes) / 1e6, 'f', 1);
}

void setColour(QLabel& label, const QColor& colour) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, colour);
  label.setPalette(palette);
}

}  // namespace

QString ModelDownloadRow::progressText(qint64 received, qint64 total) {
  // A total of zero or less means the size is unknown. This branch also keeps the division below
  // from dividing by zero.
  if (total <= 0) return QStringLiteral("Downloading · %1 MB").arg(megabytes(received));
  return QStringLiteral("Downloading %1 % · %2 of %3 MB")
      .arg(int(received * 100 / total))
      .arg(megabytes(received), megabytes(total));
}

ModelDownloadRow::ModelDownloadRow(const QString& title, qint64 sizeBytes, ModelDownloadTask& task,
                                   QWidget* parent)
    : QWidget(parent), task_(task) {
  setObjectName(task.variantId());
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  QFont titleFont = Typography::label();
  titleFont.setWeight(QFont::Medium);
  const QString size =
      sizeBytes > 0 ? QStringLiteral(" · ") + ModelDownloader::sizeText(sizeBytes) : QString();
  texts->addWidget(makeTextLabel(title + size, titleFont, Palette::textPrimary()));
  status_ = makeTextLabel(QString(), Typography::caption(), Palette::textTertiary());
  status_->setObjectName(QStringLiteral("downloadStatus"));
  status_->setWordWrap(true);
  texts->addWidget(status_);
  bar_ = new QProgressBar;
  // A range of 0 to 1000 gives steps of a tenth of a percent, so every fraction is scaled by 1000
  // to match.
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(4);
  texts->addWidget(bar_);
  row->addLayout(texts, 1);
  download_ = new CapsuleButton(QStringLiteral("Download"), CapsuleButton::Fill::outline);
  download_->setObjectName(QStringLiteral("download"));
  cancel_ = new CapsuleButton(QStringLiteral("Cancel"), CapsuleButton::Fill::outline);
  cancel_->setObjectName(QStringLiteral("cancelDownload"));
  row->addWidget(download_, 0, Qt::AlignVCenter);
  row->addWidget(cancel_, 0, Qt::AlignVCenter);

  connect(download_, &QAbstractButton::clicked, this, [this] {
    task_.start();
    // The running look appears as soon as Download is clicked, before the task reports anything.
    showRunning();
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    task_.cancel();
    // Cancel is disabled until the task answers, so it cannot be pressed twice; showRunning
    // enables it again on the next start.
    cancel_->setEnabled(false);
    status_->setText(QStringLiteral("Cancelling…"));
  });
  connect(&task_, &ModelDownloadTask::progress, this, &ModelDownloadRow::showProgress);
  // failed passes the task's message to showIdle, which shows it in the error colour with "Try
  // again". cancelled passes an empty message, so the row goes back to "Not installed" and
  // "Download".
  connect(&task_, &ModelDownloadTask::failed, this, &ModelDownloadRow::showIdle);
  connect(&task_, &ModelDownloadTask::cancelled, this, [this] { showIdle(QString()); });
  // Download stays hidden, as showRunning left it, so an installed row shows only its title and
  // status.
  connect(&task_, &ModelDownloadTask::finished, this, [this] {
    status_->setText(QStringLiteral("Installed"));
    bar_->hide();
    cancel_->hide();
  });
  if (task_.isRunning()) {
    showRunning();
    // Puts the bar back at the task's last position after showRunning reset it to zero. The status
    // reads "Connecting…" until the next progress signal.
    bar_->setValue(int(task_.lastFraction() * 1000));
  } else {
    showIdle(task_.lastError());
  }
}

void ModelDownloadRow::showIdle(const QString& error) {
  setColour(*status_, error.isEmpty() ? Palette::textTertiary() : Palette::errorText());
  status_->setText(error.isEmpty() ? QStringLiteral("Not installed") : error);
  bar_->hide();
  cancel_->hide();
  // The label changes length, so updateGeometry asks the layout to measure the capsule again.
  download_->setText(error.isEmpty() ? QStringLiteral("Download") : QStringLiteral("Try again"));
  download_->updateGeometry();
  download_->show();
}

void ModelDownloadRow::showRunning() {
  setColour(*status_, Palette::textTertiary());
  status_->setText(QStringLiteral("Connecting…"));
  bar_->setValue(0);
  bar_->show();
  download_->hide();
  cancel_->setEnabled(true);
  cancel_->show();
}

void ModelDownloadRow::showProgress(double fraction, qint64 received, qint64 total) {
  // Example: a fraction of 0.42 sets the bar to 420 of 1000.
  bar_->setValue(int(fraction * 1000));
  status_->setText(progressText(received, total));
}

}  // namespace murmelo
