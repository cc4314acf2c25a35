/*
 * Builds the detail pane for one transcript from top to bottom: a header with the app name and
 * action pills, a row of metadata labels, the text, a recording strip with the play button, and a
 * hidden re-transcription panel. setData fills the labels from a TranscriptDetailData, and the
 * show* methods switch the panel between its states, keeping the Re-transcribe pill disabled only
 * while a run is under way. Every click is passed on as a signal; nothing here acts on it.
 */
#include "history/views/TranscriptDetail.h"

#include "ui/CapsuleButton.h"
#include "ui/Palette.h"
#include "ui/Typography.h"
#include "ui/GlassPanel.h"
#include "history/views/PlayButton.h"
#include "ui/Waveform.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace murmelo {
namespace {

// How long the Copy pill reads "Copied" after flashCopied, in milliseconds.
constexpr int kCopiedMs = 1500;
// Pixels added to the font's height to get the transcript's CSS line height.
constexpr double kTranscriptLineSpacing = 6;

// Colours the label through its palette's WindowText, the role a QLabel draws its text in.
QLabel* makeLabel(const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// The square beside the app name; one colour whatever the app.
class AppTile : public QWidget {
 public:
  explicit AppTile(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::appTile());
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
  }
};

// Each pill's object name is its title, which is how button(title) finds it later.
CapsuleButton* actionPill(const QString& symbol, const QString& title, const QColor& colour,
                          QWidget* parent) {
  CapsuleButton::Look look;
  look.font = Typography::caption();
  look.colour = colour;
  look.paddingX = 12;
  look.paddingY = 6;
  look.symbol = symbol;
  look.symbolSize = 10;
  look.spacing = 6;
  auto* pill = new CapsuleButton(title, look, parent);
  pill->setObjectName(title);
  return pill;
}

// The transcript with the design's extra space between lines; the text stays plain.
QString transcriptHtml(const QString& text) {
  // Example: a bodyLarge font 18 pixels high gives line-height:24px.
  const int lineHeight =
      QFontMetrics(Typography::bodyLarge()).height() + int(kTranscriptLineSpacing);
  // Escaping first keeps angle brackets and ampersands in the transcript as literal text in the
  // rich-text label; newlines then become breaks.
  QString escaped = text.toHtmlEscaped();
  escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  return QStringLiteral("<div style=\"line-height:%1px; white-space:pre-wrap\">%2</div>")
      .arg(lineHeight)
      .arg(escaped);
}

}  // namespace

TranscriptDetail::TranscriptDetail(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 28, 28, 28);
  layout->setSpacing(20);
  layout->addWidget(makeHeader());
  layout->addWidget(makeMeta());
  text_ = makeLabel(Typography::bodyLarge(), Palette::textPrimary(), this);
  text_->setWordWrap(true);
  text_->setTextFormat(Qt::RichText);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setContentsMargins(0, 12, 0, 0);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(text_);
  layout->addWidget(makeStrip());
  layout->addWidget(makePanel());
  layout->addStretch(1);

  // Single-shot, so the Copy label is reset once per flash; restarting it in flashCopied pushes
  // the reset back.
  copiedTimer_ = new QTimer(this);
  copiedTimer_->setSingleShot(true);
  connect(copiedTimer_, &QTimer::timeout, this, [this] { copy_->setText(QStringLiteral("Copy")); });
}

QWidget* TranscriptDetail::makeHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new AppTile(header));
  appLabel_ = makeLabel(Typography::caption(), Palette::textSecondary(), header);
  row->addWidget(appLabel_);
  row->addStretch(1);
  copy_ = actionPill(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), Palette::textPrimary(),
                     header);
  retranscribe_ = actionPill(QStringLiteral("arrow.clockwise"), QStringLiteral("Re-transcribe"),
                             Palette::textPrimary(), header);
  export_ = actionPill(QStringLiteral("square.and.arrow.down"), QStringLiteral("Export"),
                       Palette::textPrimary(), header);
  delete_ =
      actionPill(QStringLiteral("trash"), QStringLiteral("Delete"), Palette::destructive(), header);
  auto* pills = new QHBoxLayout;
  pills->setSpacing(6);
  // The pills sit in their own layout after the stretch, so they stay together at the right edge.
  for (CapsuleButton* pill : {copy_, retranscribe_, export_, delete_}) pills->addWidget(pill);
  row->addLayout(pills);
  connect(copy_, &QAbstractButton::clicked, this, &TranscriptDetail::copyClicked);
  connect(retranscribe_, &QAbstractButton::clicked, this, &TranscriptDetail::retranscribeClicked);
  connect(export_, &QAbstractButton::clicked, this, &TranscriptDetail::exportClicked);
  connect(delete_, &QAbstractButton::clicked, this, &TranscriptDetail::deleteClicked);
  return header;
}

QWidget* TranscriptDetail::makeMeta() {
  auto* meta = new QWidget(this);
  auto* row = new QHBoxLayout(meta);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  // Taking the members' addresses lets one loop create and store the four labels in order: time,
  // length, characters, model.
  for (QLabel** label : {&timestamp_, &duration_, &characters_, &model_}) {
    *label = makeLabel(Typography::caption(), Palette::textTertiary(), meta);
    row->addWidget(*label);
  }
  row->addStretch(1);
  return meta;
}

QWidget* TranscriptDetail::makeStrip() {
  auto* strip = new GlassPanel(12, this);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(12);
  play_ = new PlayButton(strip);
  row->addWidget(play_);
  auto* waveform = new Waveform(50, WaveformMode::breathing, 28, {}, false, strip);
  // Parented to the waveform, the effect draws it at 60 percent opacity.
  auto* faded = new QGraphicsOpacityEffect(waveform);
  faded->setOpacity(0.6);
  waveform->setGraphicsEffect(faded);
  // Expanding lets the waveform take all the width the button and duration label leave.
  waveform->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(waveform, 1);
  stripDuration_ = makeLabel(Typography::monoCaption(), Palette::textTertiary(), strip);
  row->addWidget(stripDuration_);
  connect(play_, &QAbstractButton::clicked, this, &TranscriptDetail::playClicked);
  return strip;
}

QWidget* TranscriptDetail::makePanel() {
  panel_ = new GlassPanel(12, this);
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  panelTitle_ = makeLabel(Typography::caption(), Palette::textSecondary(), panel_);
  panelTitle_->setWordWrap(true);
  panelText_ = makeLabel(Typography::body(), Palette::textPrimary(), panel_);
  panelText_->setWordWrap(true);
  panelText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(panelTitle_);
  column->addWidget(panelText_);
  CapsuleButton::Look keepLook;
  keepLook.fill = CapsuleButton::Fill::brand;
  keepLook.font = Typography::label();
  keepLook.colour = Palette::white(1);
  keepLook.paddingX = 16;
  keepLook.paddingY = 7;
  // Starting from a copy of keepLook gives both buttons the same font and padding; only fill and
  // text colour differ.
  CapsuleButton::Look discardLook = keepLook;
  discardLook.fill = CapsuleButton::Fill::outline;
  discardLook.colour = Palette::textPrimary();
  keep_ = new CapsuleButton(QStringLiteral("Keep"), keepLook, panel_);
  keep_->setObjectName(QStringLiteral("Keep"));
  discard_ = new CapsuleButton(QStringLiteral("Discard"), discardLook, panel_);
  discard_->setObjectName(QStringLiteral("Discard"));
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(keep_);
  buttons->addWidget(discard_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  connect(keep_, &QAbstractButton::clicked, this, &TranscriptDetail::keepClicked);
  connect(discard_, &QAbstractButton::clicked, this, &TranscriptDetail::discardClicked);
  // The panel starts hidden; showPanel reveals it and clearPanel hides it again.
  panel_->hide();
  return panel_;
}

// data_ keeps the whole record for data(); the labels show formatted parts of it, the duration
// both in the meta row and on the strip.
void TranscriptDetail::setData(const Data& data) {
  data_ = data;
  appLabel_->setText(data.app + QStringLiteral(" · #product"));
  timestamp_->setText(data.timestamp);
  duration_->setText(data.duration + QStringLiteral(" recording"));
  // The long long cast with %lld formats the count whatever integer type characters has, e.g. 1234
  // gives "1234 characters".
  characters_->setText(QString::asprintf("%lld", static_cast<long long>(data.characters)) +
                       QStringLiteral(" characters"));
  model_->setText(data.model);
  // An empty text means there is no transcript, so a prompt to re-transcribe takes its place.
  text_->setText(data.fullText.isEmpty()
                     ? QStringLiteral("Not transcribed. Re-transcribe to get the words.")
                     : transcriptHtml(data.fullText));
  stripDuration_->setText(data.duration);
}

void TranscriptDetail::setPlayback(bool available, bool playing, const QString& reason) {
  play_->setEnabled(available);
  // A button that cannot play never shows stop, even when playing is passed as true.
  play_->setPlaying(available && playing);
  // The reason shows as a tooltip only while the button is greyed; an enabled button has none.
  play_->setToolTip(available ? QString() : reason);
}

void TranscriptDetail::showPanel(const QString& title, const QString& text, bool offerKeep) {
  panelTitle_->setText(title);
  panelText_->setText(text);
  // With no text, the text label is hidden so the title stands alone without an empty gap.
  panelText_->setVisible(!text.isEmpty());
  keep_->setVisible(offerKeep);
  // Without a Keep choice the second button only closes the panel, so it reads Dismiss.
  discard_->setText(offerKeep ? QStringLiteral("Discard") : QStringLiteral("Dismiss"));
  discard_->setVisible(true);
  panel_->show();
}

void TranscriptDetail::showRetranscribing() {
  showPanel(QStringLiteral("Transcribing the recording again…"), {}, false);
  // Set after showPanel, which labels the button Dismiss; Re-transcribe stays disabled while this
  // run is under way.
  discard_->setText(QStringLiteral("Cancel"));
  retranscribe_->setEnabled(false);
}

void TranscriptDetail::showRetranscribed(const QString& text, const QString& model) {
  showPanel(QStringLiteral("New transcript · ") + model, text, true);
  // Each panel state other than transcribing turns the Re-transcribe pill back on.
  retranscribe_->setEnabled(true);
}

void TranscriptDetail::showNotice(const QString& message) {
  showPanel(message, {}, false);
  retranscribe_->setEnabled(true);
}

void TranscriptDetail::clearPanel() {
  panel_->hide();
  retranscribe_->setEnabled(true);
}

void TranscriptDetail::flashCopied() {
  copy_->setText(QStringLiteral("Copied"));
  copiedTimer_->start(kCopiedMs);
}

QWidget* TranscriptDetail::exportButton() const {
  return export_;
}

QWidget* TranscriptDetail::button(const QString& title) const {
  // Searches all descendants by object name, so it finds the action pills and the Keep and Discard
  // buttons; null when no widget has that name.
  return findChild<QWidget*>(title);
}

}  // namespace murmelo
