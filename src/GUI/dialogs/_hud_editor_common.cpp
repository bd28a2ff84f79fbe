/*
 * Supplies the statistic list for the HUD editors and the template bar with its commands. The bar
 * works on one current template name and reaches the store and the edited content through the
 * subclass's virtual methods. Selecting an entry loads its content; new and duplicate only add an
 * unsaved entry to the combo, while a successful save, rename or delete rebuilds the list from the
 * store. build_template_bar must run before the commands or _load_templates, since it creates the
 * combo and status label they use.
 */
#include "GUI/dialogs/_hud_editor_common.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "GUI/message_boxes.h"
#include "HUD/hud_layout_schema.h"
#include "config/logging_config.h"
#include "shared/errors.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("GUI.hud_editors");
  return logger;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

StatCatalog _build_stat_catalog() {
  StatCatalog catalog;
  try {
    for (const StatType* type : STAT_REGISTRY) {
      catalog.emplace_back(type->stat_id, get_label(type->stat_id));
    }
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Registro statistiche non leggibile: {}", e.what());
    // One label that cannot be read discards the entries gathered so far, so callers get the whole
    // catalogue or none of it.
    return {};
  }
  std::stable_sort(catalog.begin(), catalog.end(), [](const auto& a, const auto& b) {
    // Labels differing only in case, such as "Call" and "call", compare as 0 here, and the id then
    // decides.
    const int by_label = qs(a.second).compare(qs(b.second), Qt::CaseInsensitive);
    return by_label != 0 ? by_label < 0 : a.first < b.first;
  });
  return catalog;
}

QString catalog_item_text(std::string_view stat_id, std::string_view label) {
  return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(label.data(), label.size()),
                                       QString::fromUtf8(stat_id.data(), stat_id.size()));
}

std::string stat_label_or_id(std::string_view stat_id) {
  try {
    return get_label(stat_id);
  } catch (const std::exception&) {
    return std::string(stat_id);
  }
}

bool run_store_command(QWidget* parent, const QString& title,
                       const std::function<bool()>& command) {
  try {
    return command();
  } catch (const std::exception& e) {
    show_warning(parent, title, QStringLiteral("Errore: %1").arg(QString::fromUtf8(e.what())));
    return false;
  }
}

TemplateEditorBase::TemplateEditorBase(Texts texts, QWidget* parent)
    : QWidget(parent), m_texts(std::move(texts)) {}

QWidget* TemplateEditorBase::build_template_bar(const std::function<void(QVBoxLayout*)>& extras) {
  auto* bar = new QFrame(this);
  bar->setMaximumWidth(240);
  auto* layout = new QVBoxLayout(bar);
  layout->addWidget(new QLabel(m_texts.caption, bar));
  m_combo = new QComboBox(bar);
  layout->addWidget(m_combo);
  // The combo is still empty, so nothing loads until _load_templates fills it; by then the status
  // label, created further down, exists as well.
  connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { _on_template_selected(); });

  auto* commands = new QHBoxLayout;
  // Taking a QBoxLayout lets the same helper fill both the horizontal command line and the
  // vertical bar.
  const auto add_button = [&](QBoxLayout* line, const QString& text, void (TemplateEditorBase::*slot)()) {
    auto* button = new QPushButton(text, bar);
    connect(button, &QPushButton::clicked, this, slot);
    line->addWidget(button);
  };
  add_button(commands, QStringLiteral("Nuovo"), &TemplateEditorBase::_new_template);
  add_button(commands, QStringLiteral("Duplica"), &TemplateEditorBase::_duplicate_template);
  add_button(commands, QStringLiteral("Rinomina"), &TemplateEditorBase::_rename_template);
  add_button(commands, QStringLiteral("Elimina"), &TemplateEditorBase::_delete_template);
  // Four captions in one line of a 240-pixel bar: smaller text, less padding.
  commands->setSpacing(2);
  for (int i = 0; i < commands->count(); ++i) {
    // Each item in this line is a button, so widget() is not null; a spacer or nested layout added
    // to it would return null here.
    commands->itemAt(i)->widget()->setStyleSheet(
        QStringLiteral("QPushButton { font-size: 11px; padding: 3px 2px; }"));
  }
  layout->addLayout(commands);
  if (extras) extras(layout);
  add_button(layout, QStringLiteral("Salva template"), &TemplateEditorBase::_save_current_template);
  add_button(layout, QStringLiteral("Ripristina default"), &TemplateEditorBase::_restore_defaults);

  m_status = new QLabel(bar);
  m_status->setStyleSheet(QStringLiteral("color: #888; font-size: 10px;"));
  m_status->setWordWrap(true);
  layout->addWidget(m_status);
  layout->addStretch();
  return bar;
}

void TemplateEditorBase::set_status(const QString& text) { m_status->setText(text); }

void TemplateEditorBase::_load_templates() {
  {
    // Clearing the combo and adding the first item would each emit an index change and trigger a
    // load halfway through. Signals stay blocked during the rebuild, and the explicit call at the
    // end loads the first entry once.
    const QSignalBlocker block(m_combo);
    m_combo->clear();
    for (const auto& item : list_stored()) {
      // The star belongs to the shown text only. The plain name is kept as item data, which is
      // what the selection reads back.
      m_combo->addItem((item.is_builtin ? QStringLiteral("★ ") : QString()) + qs(item.name),
                       qs(item.name));
    }
    if (m_combo->count() == 0) return;
    m_combo->setCurrentIndex(0);
  }
  _on_template_selected();
}

// Runs on a user's choice and at the end of _load_templates. Loading replaces what the editor
// held, so edits not saved before the switch are gone.
void TemplateEditorBase::_on_template_selected() {
  // An emptied combo reports index -1, which has no name to load.
  if (m_combo->currentIndex() < 0) return;
  const std::string name = m_combo->currentData().toString().toStdString();
  m_current_template = name;
  load_content(name);
  set_status(QStringLiteral("Template '%1' caricato.").arg(qs(name)));
}

void TemplateEditorBase::append_unsaved(const std::string& name) {
  // Selecting the new entry must not run _on_template_selected: the name is not stored yet, so
  // load_content would empty the editor and a duplicate would lose the content it is meant to
  // keep.
  const QSignalBlocker block(m_combo);
  m_combo->addItem(qs(name), qs(name));
  m_combo->setCurrentIndex(m_combo->count() - 1);
}

void TemplateEditorBase::_new_template() {
  const auto typed = ask_text(this, m_texts.new_title, QStringLiteral("Nome template:"));
  if (!typed) return;
  // The name is trimmed before the check, so one made of blanks counts as empty and ends the
  // command.
  const std::string name = trim_text(typed->toStdString());
  if (name.empty()) return;
  m_current_template = name;
  clear_content();
  append_unsaved(name);
  set_status(QStringLiteral("Nuovo template '%1' (non salvato).").arg(qs(name)));
}

// Copies nothing in the store: the content stays in the editor and only the current name changes,
// so the next save writes it under the new name. For "Base" the dialog proposes "Base (copia)".
void TemplateEditorBase::_duplicate_template() {
  if (!m_current_template) return;
  const auto typed = ask_text(this, m_texts.duplicate_title, QStringLiteral("Nome nuovo template:"),
                              qs(*m_current_template) + QStringLiteral(" (copia)"));
  if (!typed) return;
  const std::string name = trim_text(typed->toStdString());
  if (name.empty()) return;
  m_current_template = name;
  append_unsaved(name);
  set_status(QStringLiteral("Duplicato in '%1' (non salvato).").arg(qs(name)));
}

void TemplateEditorBase::_rename_template() {
  if (!m_current_template) return;
  const std::string old_name = *m_current_template;
  // A template that is not stored or not readable gives no flag and counts as not built-in, so the
  // command goes on and the store decides.
  if (stored_builtin(old_name).value_or(false)) {
    show_information(this, QStringLiteral("Rinomina"),
                     QStringLiteral("Il template di sistema non è rinominabile."));
    return;
  }
  const auto typed = ask_text(this, QStringLiteral("Rinomina template"),
                              QStringLiteral("Nuovo nome:"), qs(old_name));
  if (!typed) return;
  const std::string name = trim_text(typed->toStdString());
  // An unchanged name ends here, without a call to the store.
  if (name.empty() || name == old_name) return;
  if (!run_store_command(this, QStringLiteral("Rinomina"),
                         [&] { return store_rename(old_name, name); })) {
    return;
  }
  m_current_template = name;
  _load_templates();
}

void TemplateEditorBase::_delete_template() {
  if (!m_current_template) return;
  const std::string name = *m_current_template;
  if (stored_builtin(name).value_or(false)) {
    show_information(this, QStringLiteral("Elimina"),
                     QStringLiteral("Il template di sistema non è eliminabile."));
    return;
  }
  if (!ask_yes_no(this, QStringLiteral("Elimina template"),
                  QStringLiteral("Eliminare il template '%1'?").arg(qs(name)))) {
    return;
  }
  if (!run_store_command(this, QStringLiteral("Elimina"), [&] { return store_delete(name); })) {
    return;
  }
  // Cleared before the reload, because an empty list returns early there and the deleted name
  // would otherwise remain current.
  m_current_template.reset();
  _load_templates();
}

void TemplateEditorBase::_save_current_template() {
  // Either a missing name or empty content stops the save before the store is touched.
  if (!m_current_template || !has_content()) {
    show_warning(this, QStringLiteral("Salva"), m_texts.nothing_to_save);
    return;
  }
  try {
    store_save(*m_current_template);
  } catch (const ValueError& e) {
    show_warning(this, QStringLiteral("Template non valido"), QString::fromUtf8(e.what()));
    return;
  } catch (const std::exception& e) {
    show_warning(this, QStringLiteral("Salva"),
                 QStringLiteral("Errore di salvataggio: %1").arg(QString::fromUtf8(e.what())));
    return;
  }
  // The rebuilt list comes from the store, so a template that was an unsaved entry now appears as
  // a stored one.
  _load_templates();
}

void TemplateEditorBase::_restore_defaults() {
  // The name is checked first, so restore_default is not called without a current template. A name
  // that has no default leaves the status line unchanged.
  if (!m_current_template || !restore_default(*m_current_template)) return;
  set_status(QStringLiteral("Default ripristinato (salva per persistere)."));
}

}  // namespace velmarn
