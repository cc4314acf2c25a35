/*
 * Builds the Paste settings page: three text-cleanup toggles, then an editable list of
 * find-and-replace rules. The list is kept in replacements_ and saved through TextProcessor to the
 * custom-replacements preference. Each edit changes replacements_ in place and stores the whole
 * list. Adding or deleting a rule also rebuilds the rule widgets, while typing leaves the widgets
 * as they are. The list is reloaded from preferences on every show, and whenever that key changes
 * to a list that differs from the page's copy.
 */
#include "settings/views/PasteTab.h"

#include "core/Preferences.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/Typography.h"
#include "ui/CapsuleButton.h"
#include "ui/PreferenceBinding.h"
#include "settings/views/SettingsContext.h"
#include "settings/views/SettingsControls.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace murmelo {

namespace {

// The rounded, outlined box of the empty-rules note.
class NoteBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::stroke(), 1));
    painter.setBrush(Palette::fill());
    // The half-pixel inset keeps the one-pixel outline on whole pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

// The trash button of a rule row.
class DeleteButton : public QAbstractButton {
 public:
  DeleteButton() {
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Delete rule"));
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is chosen at paint time from underMouse, so it changes only when the button is
    // repainted.
    const QColor ink = underMouse() ? Palette::textSecondary() : Palette::textTertiary();
    // The 14-pixel symbol sits centred in the 22-pixel button, with 4 pixels on each side.
    paintSymbol(painter, Symbol::trash, QRectF(4, 4, 14, 14), ink);
  }
};

QLineEdit* ruleField(const QString& text, const QString& placeholder, const char* name) {
  auto* field = new QLineEdit(text);
  field->setPlaceholderText(placeholder);
  // Every find field gets the same name, "ruleFrom", which is how addRule finds them.
  field->setObjectName(QLatin1String(name));
  return field;
}

}  // namespace

PasteTab::PasteTab(const SettingsContext& context, QWidget* parent)
    : SettingsPage(QStringLiteral("Paste"), QStringLiteral("How text is cleaned and inserted."),
                   parent),
      prefs_(context.preferences) {
  addRow(QStringLiteral("Smart capitalization"),
         QStringLiteral("Capitalize first word and sentences"),
         SettingsControls::toggle(prefs_, keys::pasteSmartCaps));
  addRow(QStringLiteral("Auto-punctuation"),
         QStringLiteral("Add a period if the sentence doesn't already end with .!?"),
         SettingsControls::toggle(prefs_, keys::pasteAutoPunct));
  addRow(QStringLiteral("Trim filler words"),
         QStringLiteral("Remove “um”, “uh”, “er” (word-bounded, case-insensitive)"),
         SettingsControls::toggle(prefs_, keys::pasteTrimFillers), /*isLast=*/true);
  addSpacing(28);

  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QFont titleFont = Typography::label();
  titleFont.setWeight(QFont::Medium);
  texts->addWidget(
      makeTextLabel(QStringLiteral("Custom replacements"), titleFont, Palette::textPrimary()));
  texts->addWidget(makeTextLabel(
      QStringLiteral("Word-bounded, case-insensitive. Applied before auto-punct + smart caps."),
      Typography::caption(), Palette::textTertiary()));
  headerRow->addLayout(texts, 1);
  auto* add = new CapsuleButton(QStringLiteral("Add rule"), CapsuleButton::Fill::brand);
  add->setObjectName(QStringLiteral("addRule"));
  add->setIcon([](QPainter& painter, const QRectF& box, const QColor& colour) {
    paintSymbol(painter, Symbol::plus, box, colour);
  });
  // The Add rule button lies outside the rules layout, so addRule can rebuild the rows during its
  // own click.
  connect(add, &QAbstractButton::clicked, this, &PasteTab::addRule);
  headerRow->addWidget(add, 0, Qt::AlignVCenter);
  addWidget(header);
  addSpacing(10);

  auto* rules = new QWidget;
  rules_ = new QVBoxLayout(rules);
  rules_->setContentsMargins(0, 0, 0, 0);
  rules_->setSpacing(8);
  addWidget(rules);
  finish();
  // Someone else's edit of the list (another window, `murmelo prefs`) shows here too; our own
  // writes come back equal and change nothing.
  connect(&prefs_, &Preferences::changed, this, [this](const QString& key) {
    if (key == QLatin1String(keys::pasteCustomReplacements) &&
        TextProcessor::loadReplacements(prefs_) != replacements_) {
      reload();
    }
  });
}

void PasteTab::showEvent(QShowEvent* event) {
  // Reloading on show loses no edits, because each edit was stored as it was made.
  reload();
  SettingsPage::showEvent(event);
}

void PasteTab::reload() {
  // replacements_ is the page's working copy. The changed handler compares against it to tell the
  // page's own writes from anyone else's.
  replacements_ = TextProcessor::loadReplacements(prefs_);
  rebuildRules();
}

void PasteTab::store() {
  TextProcessor::saveReplacements(replacements_, prefs_);
}

void PasteTab::addRule() {
  // A new rule starts with both fields empty and is stored at once, before anything is typed.
  replacements_.append(TextProcessor::Replacement::make(QString(), QString()));
  store();
  rebuildRules();
  // Typing can start at once in the new rule's find field.
  if (const auto fields = findChildren<QLineEdit*>(QStringLiteral("ruleFrom")); !fields.isEmpty()) {
    fields.last()->setFocus();
  }
}

void PasteTab::rebuildRules() {
  // Widgets are deleted at once here, which is why a delete click in a rule row defers this call
  // instead of making it directly.
  while (QLayoutItem* item = rules_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // An empty list shows only the note, without column headers.
  if (replacements_.isEmpty()) {
    rules_->addWidget(makeEmptyNote());
    return;
  }
  rules_->addWidget(makeColumnHeaders());
  for (const TextProcessor::Replacement& rule : replacements_) rules_->addWidget(makeRuleRow(rule));
}

QWidget* PasteTab::makeEmptyNote() {
  auto* box = new NoteBox;
  box->setObjectName(QStringLiteral("noRules"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 20, 0, 20);
  QLabel* note = makeTextLabel(
      QStringLiteral("No rules yet — click “Add rule” to create a find→replace pair."),
      Typography::caption(), Palette::textTertiary());
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
  return box;
}

QWidget* PasteTab::makeColumnHeaders() {
  auto* headers = new QWidget;
  auto* row = new QHBoxLayout(headers);
  // The right margin of 10 + 22 + 8 covers the 22-pixel delete button and the 8-pixel gap before
  // it, so the two captions sit over the two fields.
  row->setContentsMargins(10, 0, 10 + 22 + 8, 0);
  row->setSpacing(8);
  for (const char* caption : {"FIND", "REPLACE WITH"}) {
    QFont font = Typography::caption();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    row->addWidget(makeTextLabel(QString::fromUtf8(caption), font, Palette::textTertiary()), 1);
  }
  return headers;
}

QWidget* PasteTab::makeRuleRow(const TextProcessor::Replacement& rule) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  QLineEdit* from = ruleField(rule.from, QStringLiteral("um"), "ruleFrom");
  QLineEdit* to = ruleField(rule.to, QStringLiteral("(removed)"), "ruleTo");
  auto* remove = new DeleteButton;
  remove->setObjectName(QStringLiteral("ruleDelete"));
  row->addWidget(from, 1);
  row->addWidget(to, 1);
  row->addWidget(remove);

  // A row refers to its rule by id rather than by index or pointer, so its edits still reach the
  // right rule after other rules are added or removed.
  const QUuid id = rule.id;
  // edit applies the change to each rule with this id and then saves the whole list; an id that is
  // no longer there changes nothing but is still stored.
  const auto edit = [this, id](auto change) {
    for (TextProcessor::Replacement& r : replacements_) {
      if (r.id == id) change(r);
    }
    store();
  };
  // textEdited fires only for user edits, not for text set in code, so building a row writes
  // nothing back.
  connect(from, &QLineEdit::textEdited, this, [edit](const QString& text) {
    edit([&](TextProcessor::Replacement& r) { r.from = text; });
  });
  connect(to, &QLineEdit::textEdited, this, [edit](const QString& text) {
    edit([&](TextProcessor::Replacement& r) { r.to = text; });
  });
  connect(remove, &QAbstractButton::clicked, this, [this, id] {
    // removeIf drops every rule with this id.
    replacements_.removeIf([&](const TextProcessor::Replacement& r) { return r.id == id; });
    store();
    // Deleting the row that holds the clicked button must wait until its click is over.
    QMetaObject::invokeMethod(
        this, [this] { rebuildRules(); }, Qt::QueuedConnection);
  });
  return line;
}

}  // namespace murmelo
