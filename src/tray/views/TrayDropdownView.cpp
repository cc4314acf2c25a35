/*
 * Builds the dropdown panel as a fixed-width stack of header, status band, recent transcripts and
 * footer, and keeps it in step with the dictation controller and the history query. All three
 * dictation signals lead to refreshStatus(), which packs the current values into a DropdownStatus.
 * It then pushes that status's tone, label, motion and overlay flag to the dot, the label, the
 * waveform, the band and the pause row. The query's change signal, a new clock and each showing
 * rebuild the recent rows from scratch. Buttons call the host's DropdownActions, and those that
 * open a window then dismiss the panel.
 */
#include "tray/views/TrayDropdownView.h"

#include "dictation/DictationController.h"
#include "ui/AnimationTick.h"
#include "ui/Palette.h"
#include "ui/SymbolView.h"
#include "ui/Typography.h"
#include "history/HistoryStore.h"
#include "history/RecordQuery.h"
#include "history/TranscriptionRecord.h"
#include "ui/ElidedLabel.h"
#include "tray/views/HoverableRow.h"
#include "ui/Keycap.h"
#include "ui/Waveform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace murmelo {

// The header's status dot: breathes between half and full opacity while on screen.
class StatusDot : public QWidget {
 public:
  // One way of the breath: from half to full opacity in 0.7 s, and back in another 0.7 s.
  static constexpr double kHalfPeriodSeconds = 0.7;

  explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
  void setColour(const QColor& colour) {
    // An unchanged colour skips the repaint.
    if (colour_ == colour) return;
    colour_ = colour;
    update();
  }
  // Ease in and out from 0.5 to 1.0 and back, each way in 0.7 s.
  static double opacity(double t) {
    // The phase runs 0…2 over each 1.4 s period. Example: t = 0.35 gives phase 0.5, so x = 0.5 and
    // the opacity is 0.75. At t = 2.1, fmod gives 0.7, so the phase is 1 and the dot is fully
    // opaque.
    const double phase = std::fmod(t, 2 * kHalfPeriodSeconds) / kHalfPeriodSeconds;
    // The second half is folded back, so x rises over the first 0.7 s and falls over the next.
    const double x = phase <= 1 ? phase : 2 - phase;
    // The smoothstep curve 3x² − 2x³ has zero slope at x = 0 and x = 1, so the turns at either end
    // are soft.
    return 0.5 + 0.5 * x * x * (3 - 2 * x);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Time comes from the application's shared tick. Subtracting shownAt_ restarts each showing at
    // half opacity.
    const double t = double(AnimationTick::forApplication().nowMs()) / 1000.0;
    painter.setBrush(Palette::withAlpha(colour_, steady_ ? 1.0 : opacity(t - shownAt_)));
    painter.drawEllipse(rect());
  }
  void showEvent(QShowEvent*) override {
    AnimationTick& tick = AnimationTick::forApplication();
    shownAt_ = double(tick.nowMs()) / 1000.0;
    // Where the desktop asks for stillness the dot stays fully lit.
    steady_ = tick.reducesMotion();
    // Each tick repaints the dot; with reduced motion no subscription is taken and the dot is
    // painted fully lit.
    if (!steady_) frames_ = tick.subscribe([this] { update(); });
  }
  // Dropping the subscription stops the repaints while the panel is closed; the next showing takes
  // a new one.
  void hideEvent(QHideEvent*) override { frames_.reset(); }

 private:
  QColor colour_ = Palette::green();
  double shownAt_ = 0;
  bool steady_ = false;
  AnimationTick::Subscription frames_;
};

// The band behind the keycap and waveform: a violet tint fading downwards, stronger while
// the overlay is up, over a hairline.
class StatusBand : public QWidget {
 public:
  using QWidget::QWidget;
  void setStrong(bool strong) {
    if (strong_ == strong) return;
    strong_ = strong;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient tint(0, 0, 0, height());
    // The top of the gradient is 0.18 alpha while the overlay is up and 0.08 otherwise, fading to
    // clear at the bottom.
    tint.setColorAt(0, Palette::withAlpha(Palette::violet(), strong_ ? 0.18 : 0.08));
    tint.setColorAt(1, Palette::withAlpha(Palette::violet(), 0));
    painter.fillRect(rect(), tint);
    // The hairline is drawn last, over the gradient's bottom pixel row.
    painter.fillRect(QRect(0, height() - 1, width(), 1), Palette::stroke());
  }

 private:
  bool strong_ = false;
};

namespace {

template <typename Label>
Label* styled(Label* label, const QFont& font, const QColor& colour) {
  label->setFont(font);
  // Inside a row button a label would take the button's text role; keep it on its own.
  label->setForegroundRole(QPalette::WindowText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

QLabel* text(const QString& content, const QFont& font, const QColor& colour) {
  // The label is created without a parent; adding it to a layout gives it one.
  return styled(new QLabel(content), font, colour);
}

QWidget* hairline() {
  auto* line = new QWidget;
  line->setFixedHeight(1);
  // Without an automatic background fill the Window colour would not be painted and the line would
  // show nothing.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, Palette::stroke());
  line->setPalette(palette);
  return line;
}

QColor toneColour(DropdownStatus::Tone tone) {
  switch (tone) {
    case DropdownStatus::Tone::amber:
      return Palette::amber();
    case DropdownStatus::Tone::violetLight:
      return Palette::violetLight();
    case DropdownStatus::Tone::green:
      return Palette::green();
  }
  // Reached only for a value outside the enum.
  return Palette::green();
}

WaveformMode waveformMode(DropdownStatus::Motion motion) {
  switch (motion) {
    case DropdownStatus::Motion::idle:
      return WaveformMode::idle;
    case DropdownStatus::Motion::listening:
      return WaveformMode::listening;
    case DropdownStatus::Motion::breathing:
      return WaveformMode::breathing;
  }
  return WaveformMode::breathing;
}

// The green "Local" badge of the model row.
class LocalBadge : public QWidget {
 public:
  LocalBadge() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    row->addWidget(new SymbolView(Symbol::checkmarkShieldFill, 10, Palette::mint()));
    row->addWidget(text(QStringLiteral("Local"), Typography::monoCaption(), Palette::mint()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px pen on whole pixels; a radius of half the height makes
    // the ends round.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsule.height() / 2;
    painter.setBrush(Palette::withAlpha(Palette::green(), 0.12));
    painter.setPen(QPen(Palette::withAlpha(Palette::green(), 0.25), 1));
    painter.drawRoundedRect(capsule, radius, radius);
  }
};

QFont recentCaptionFont() {
  QFont font = Typography::system(11, QFont::Medium);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  return font;
}

}  // namespace

TrayDropdownView::TrayDropdownView(DictationController& dictation, HistoryStore& history,
                                   DropdownActions actions, QWidget* parent)
    : QWidget(parent),
      dictation_(dictation),
      actions_(std::move(actions)),
      records_(history.allRecordsNewestFirst(this)),
      now_([] { return QDateTime::currentDateTime(); }) {
  // Keeps the corners outside the rounded rectangle drawn in paintEvent see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(kSize.width());
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(makeHeader());
  stack->addWidget(makeBand());
  stack->addWidget(makeRecentSection());
  stack->addWidget(hairline());
  stack->addWidget(makeFooter());
  // The stretch keeps the sections packed at the top when the panel is taller than its content.
  stack->addStretch(1);

  connect(&dictation_, &DictationController::pausedChanged, this, &TrayDropdownView::refreshStatus);
  connect(&dictation_, &DictationController::overlayVisibleChanged, this,
          &TrayDropdownView::refreshStatus);
  connect(&dictation_, &DictationController::stateChanged, this, &TrayDropdownView::refreshStatus);
  connect(records_, &RecordQuery::changed, this, &TrayDropdownView::refreshRecent);
  // Run once here so the panel is correct before any signal arrives.
  refreshStatus();
  refreshRecent();
}

void TrayDropdownView::setClock(std::function<QDateTime()> now) {
  now_ = std::move(now);
  // Ages depend on the clock, so the rows are rebuilt at once.
  refreshRecent();
}

QWidget* TrayDropdownView::makeHeader() {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(10);
  dot_ = new StatusDot(header);
  row->addWidget(dot_);
  row->addWidget(text(QStringLiteral("Murmelo"), Typography::brandFont(14, QFont::Bold),
                      Palette::textPrimary()));
  row->addStretch(1);
  auto* hints = new QHBoxLayout;
  hints->setSpacing(6);
  // The shortcuts of the tray menu, as this desktop writes them.
  for (const char* hint : {"Ctrl+,", "Ctrl+Q"}) {
    // Fixed strings matching the tray menu's Settings and Quit shortcuts.
    hints->addWidget(new Keycap(QString::fromUtf8(hint), false, KeycapSize::small));
  }
  row->addLayout(hints);
  return header;
}

QWidget* TrayDropdownView::makeBand() {
  band_ = new StatusBand;
  auto* row = new QHBoxLayout(band_);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(10);
  row->addWidget(new Keycap(QStringLiteral("Alt"), true, KeycapSize::regular));
  // Through the QPointer, the waveform's level callback gives 0 once the controller is gone
  // instead of reading it.
  QPointer<DictationController> dictation(&dictation_);
  waveform_ = new Waveform(
      40, WaveformMode::breathing, 28,
      [dictation] { return dictation ? dictation->currentLevel() : 0.0f; },
      AnimationTick::forApplication().reducesMotion());
  // Stretch factor 1: the waveform takes the band's spare width.
  row->addWidget(waveform_, 1);
  statusLabel_ = text(QString(), Typography::monoCaption(), Palette::textPrimary());
  row->addWidget(statusLabel_);
  return band_;
}

QWidget* TrayDropdownView::makeRecentSection() {
  auto* section = new QWidget;
  auto* stack = new QVBoxLayout(section);
  stack->setContentsMargins(0, 0, 0, 4);
  stack->setSpacing(4);
  QLabel* caption = text(QStringLiteral("RECENT"), recentCaptionFont(), Palette::textTertiary());
  caption->setContentsMargins(14, 8, 14, 8);
  stack->addWidget(caption);
  recentRows_ = new QVBoxLayout;
  recentRows_->setSpacing(4);
  stack->addLayout(recentRows_);

  auto* all = new HoverableRow;
  // The leading stretch pushes the link text and arrow to the right.
  all->row().addStretch(1);
  all->row().addWidget(
      text(QStringLiteral("View all history"), Typography::label(), Palette::violetLight()));
  all->row().addWidget(new SymbolView(Symbol::arrowRight, 11, Palette::violetLight()));
  connect(all, &QAbstractButton::clicked, this, [this] {
    actions_.openHistory();
    // Each action that opens a window closes the panel after asking for the window.
    actions_.dismiss();
  });
  stack->addWidget(all);
  return section;
}

HoverableRow* TrayDropdownView::makeFooterRow(ElidedLabel*& title, Symbol icon,
                                              const QString& label, QWidget* trailing,
                                              const QString& hint) {
  auto* row = new HoverableRow;
  auto* symbol = new SymbolView(icon, 12, Palette::textTertiary(), 14);
  // The pause row's icon is kept because refreshStatus flips it between pause and play; of the
  // footer rows, only the pause row is built with either symbol.
  if (icon == Symbol::pause || icon == Symbol::play) pauseIcon_ = symbol;
  row->row().addWidget(symbol);
  // `title` is an out-parameter, so the caller can keep the label (as pauseTitle_ is kept) to
  // change its text later.
  title = styled(new ElidedLabel(label), Typography::label(), Palette::textSecondary());
  row->row().addWidget(title, 1);  // takes the room up to the trailing items
  if (trailing) row->row().addWidget(trailing);
  if (!hint.isEmpty())
    row->row().addWidget(text(hint, Typography::monoCaption(), Palette::textTertiary()));
  return row;
}

QWidget* TrayDropdownView::makeFooter() {
  auto* footer = new QWidget;
  auto* stack = new QVBoxLayout(footer);
  stack->setContentsMargins(0, 6, 0, 6);
  stack->setSpacing(0);
  ElidedLabel* modelTitle = nullptr;
  HoverableRow* model =
      makeFooterRow(modelTitle, Symbol::cpu, QStringLiteral("Whisper Large v3 Turbo · On-device"),
                    new LocalBadge, QString());
  connect(model, &QAbstractButton::clicked, this, [this] {
    actions_.openSettings(QStringLiteral("model"));
    actions_.dismiss();
  });
  HoverableRow* pause =
      makeFooterRow(pauseTitle_, Symbol::pause, QString(), nullptr, QStringLiteral("Ctrl+Shift+P"));
  // Pausing does not dismiss the panel, so the row visibly switches to Resume.
  connect(pause, &QAbstractButton::clicked, this, [this] { actions_.togglePause(); });
  ElidedLabel* settingsTitle = nullptr;
  HoverableRow* settings =
      makeFooterRow(settingsTitle, Symbol::gearshape, QStringLiteral("Settings…"), nullptr,
                    QStringLiteral("Ctrl+,"));
  connect(settings, &QAbstractButton::clicked, this, [this] {
    actions_.openSettings(std::nullopt);
    actions_.dismiss();
  });
  for (HoverableRow* row : {model, pause, settings}) stack->addWidget(row);
  return footer;
}

void TrayDropdownView::refreshStatus() {
  // A fresh snapshot from the controller's three current values; the pause row's title and icon
  // are set from it too.
  status_ = DropdownStatus{dictation_.paused(), dictation_.isOverlayVisible(), dictation_.state()};
  dot_->setColour(toneColour(status_.tone()));
  statusLabel_->setText(status_.label());
  waveform_->setMode(waveformMode(status_.motion()));
  // The band is strong whenever the overlay is up, paused or not.
  band_->setStrong(status_.overlayVisible);
  pauseTitle_->setFullText(status_.paused ? QStringLiteral("Resume listening")
                                          : QStringLiteral("Pause listening"));
  pauseIcon_->setSymbol(status_.paused ? Symbol::play : Symbol::pause);
}

void TrayDropdownView::refreshRecent() {
  // Each old row's widget is deleted along with its layout item; takeAt(0) returns null once the
  // layout is empty, which ends the loop.
  while (QLayoutItem* item = recentRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QList<TranscriptionRecord>& all = records_->records();
  // An empty history shows a single hint instead. recentRowTexts skips the hint, since it has no
  // preview or age child.
  if (all.isEmpty()) {
    QLabel* empty = text(QStringLiteral("Nothing yet — hold Alt and speak."), Typography::label(),
                         Palette::textTertiary());
    empty->setContentsMargins(14, 12, 14, 12);
    recentRows_->addWidget(empty);
    return;
  }
  // One reading of the clock serves every row, so their ages agree.
  const QDateTime now = now_();
  // The query is newest first, so these are the kRecentCount most recent records, or fewer.
  for (qsizetype i = 0; i < std::min<qsizetype>(all.size(), kRecentCount); ++i) {
    const TranscriptionRecord& record = all[i];
    auto* row = new HoverableRow;
    row->setObjectName(record.id);
    auto* dot = new QWidget;
    dot->setFixedSize(6, 6);
    dot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 3px;").arg(Palette::violetLight().name()));
    row->row().addWidget(dot);
    auto* preview = styled(new ElidedLabel(QStringLiteral("“%1”").arg(record.preview())),
                           Typography::label(), Palette::textSecondary());
    preview->setObjectName(QStringLiteral("preview"));
    row->row().addWidget(preview, 1);
    QLabel* age = text(DropdownStatus::relativeAge(record.createdAt, now),
                       Typography::monoCaption(), Palette::textTertiary());
    age->setObjectName(QStringLiteral("age"));
    row->row().addWidget(age);
    // Every recent row opens the full history; the handler uses nothing from its record.
    connect(row, &QAbstractButton::clicked, this, [this] {
      actions_.openHistory();
      actions_.dismiss();
    });
    recentRows_->addWidget(row);
  }
}

QStringList TrayDropdownView::recentRowTexts() const {
  QStringList rows;
  for (int i = 0; i < recentRows_->count(); ++i) {
    QWidget* row = recentRows_->itemAt(i)->widget();
    // The preview and age labels are found by the object names set in refreshRecent.
    auto* preview = row->findChild<ElidedLabel*>(QStringLiteral("preview"));
    auto* age = row->findChild<QLabel*>(QStringLiteral("age"));
    // Yields, for example, "“Hello there” 5m".
    if (preview && age) rows << preview->fullText() + QLatin1Char(' ') + age->text();
  }
  return rows;
}

void TrayDropdownView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::panelFill());
  // 16 px rounded corners; with the translucent background, the area outside them stays clear.
  painter.drawRoundedRect(QRectF(rect()), 16, 16);
}

void TrayDropdownView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refreshRecent();  // the ages move on while the panel is closed
}

}  // namespace murmelo
