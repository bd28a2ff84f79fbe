/*
 * Lets the user edit one player's note and keeps the window open whenever there is something to
 * report. The constructor builds the widgets, then reads the store once and fills in the text or a
 * warning. Tag buttons change only the text field; save hands its whole content to the store and
 * decides from the result whether to close. Messages go through m_status, whose hidden state means
 * that there is nothing to say.
 */
#include "HUD/notes_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <exception>

#include "config/logging_config.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("HUD.notes");
  return logger;
}

const char* const TAG_STYLE =
    "QPushButton { background: #333; color: #DDD; border: 1px solid #555; border-radius: 3px;"
    " font-size: 11px; padding: 0 6px; }"
    "QPushButton:hover { background: #4a4a4a; }";
const char* const SAVE_STYLE =
    "QPushButton { background: #2a7d2a; color: white; border: none; border-radius: 3px;"
    " font-size: 12px; padding: 4px; }"
    "QPushButton:hover { background: #3a9d3a; }";
const char* const CANCEL_STYLE =
    "QPushButton { background: #444; color: #CCC; border: 1px solid #666; border-radius: 3px;"
    " font-size: 12px; padding: 4px; }"
    "QPushButton:hover { background: #555; }";

// Messages name just the file, without its directory.
QString file_name(const std::filesystem::path& path) {
  return QString::fromStdString(path.filename().string());
}

}  // namespace

PlayerNotesEditor::PlayerNotesEditor(const QString& player_name, QWidget* parent)
    : QDialog(parent), m_player_name(player_name) {
  // Adds to the dialog's existing flags. It is done before the window is shown, because changing
  // flags hides a visible widget.
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  setWindowTitle(QString::fromUtf8("Note — ") + player_name);
  setMinimumSize(320, 200);
  resize(360, 240);
  setStyleSheet("QDialog { background: #2C2C2C; }");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);

  auto* title = new QLabel(QStringLiteral("Note per ") + player_name, this);
  title->setTextFormat(Qt::PlainText);  // a name is never markup
  title->setStyleSheet("color: #E0E0E0; font-weight: bold;");
  layout->addWidget(title);

  auto* tags = new QHBoxLayout();
  tags->setSpacing(4);
  auto* caption = new QLabel(QStringLiteral("Tag:"), this);
  caption->setStyleSheet("color: #AAA; font-size: 11px;");
  tags->addWidget(caption);
  for (std::size_t i = 0; i < QUICK_TAGS.size(); ++i) {
    const std::string_view tag = QUICK_TAGS[i];
    auto* button = new QPushButton(QString::fromLatin1(tag.data(), tag.size()), this);
    button->setFixedHeight(22);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(TAG_STYLE);
    // Buttons in a QDialog are auto-default, so Enter could press one. Each button here turns that
    // off.
    button->setAutoDefault(false);
    // The captured view points at a string literal in QUICK_TAGS, so it stays valid as long as the
    // button.
    connect(button, &QPushButton::clicked, this, [this, tag] { insert_tag(tag); });
    tags->addWidget(button);
    // Same index as in QUICK_TAGS; tag_button relies on it.
    m_tags[i] = button;
  }
  tags->addStretch();
  layout->addLayout(tags);

  m_text = new QPlainTextEdit(this);
  m_text->setPlaceholderText(QString::fromUtf8("Scrivi una nota per questo player…"));
  m_text->setStyleSheet(
      "QPlainTextEdit { background: #222; color: #DDD; border: 1px solid #555; font-size: 12px; }");
  layout->addWidget(m_text, 1);

  m_status = new QLabel(this);
  m_status->setWordWrap(true);
  m_status->hide();
  layout->addWidget(m_status);

  m_save = new QPushButton(QStringLiteral("Salva"), this);
  m_save->setStyleSheet(SAVE_STYLE);
  m_save->setAutoDefault(false);
  connect(m_save, &QPushButton::clicked, this, &PlayerNotesEditor::save);
  layout->addWidget(m_save);
  m_cancel = new QPushButton(QStringLiteral("Annulla"), this);
  m_cancel->setStyleSheet(CANCEL_STYLE);
  m_cancel->setAutoDefault(false);
  // Closes without writing, so unsaved text is dropped.
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(m_cancel);

  // Read last, because the result may go into both m_status and m_text, which must exist by then.
  const PlayerNotesRead read = read_player_notes();
  if (read.unreadable) {
    show_status(QString::fromUtf8("player_notes.json non è leggibile (%1): al salvataggio sarà "
                                  "conservato a parte come copia .bak.")
                    .arg(QString::fromStdString(*read.unreadable)),
                true);
  }
  // The key is the name in UTF-8, the same form that save passes on.
  const auto it = read.notes.find(player_name.toStdString());
  if (it != read.notes.end()) {
    // A value that is no string is shown as its JSON text, so 42 appears as "42" instead of
    // throwing. Saving then passes it on as ordinary note text.
    m_text->setPlainText(
        QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump()));
  }
}

// Matches exactly, including case: "FLOP" finds its button, "flop" gives null.
QPushButton* PlayerNotesEditor::tag_button(std::string_view tag) const {
  for (std::size_t i = 0; i < QUICK_TAGS.size(); ++i) {
    if (QUICK_TAGS[i] == tag) return m_tags[i];
  }
  return nullptr;
}

// Asks isHidden rather than isVisible, because a label in a window not yet shown is not visible.
// The warning set by the constructor can thus be read before show.
QString PlayerNotesEditor::status_text() const {
  return m_status->isHidden() ? QString() : m_status->text();
}

// The window must be shown before it can be raised, activated and given the focus.
void PlayerNotesEditor::show_near(const QPoint& global_pos) {
  move(global_pos);
  show();
  raise();
  activateWindow();
  m_text->setFocus();
}

void PlayerNotesEditor::show_status(const QString& text, bool error) {
  m_status->setText(text);
  m_status->setStyleSheet(error ? "color: #ef5350; font-size: 11px;"
                                : "color: #FFB347; font-size: 11px;");
  m_status->show();
}

void PlayerNotesEditor::insert_tag(std::string_view tag) {
  try {
    const QString token = '[' + QString::fromLatin1(tag.data(), tag.size()) + ']';
    const QString text = m_text->toPlainText();
    // Each tag goes in once. The brackets are part of the search, so "[PREFLOP]" in the text does
    // not count as "[FLOP]".
    if (text.contains(token)) return;
    QString insert;
    // Adds a space unless the text is empty or already ends in a space or line break. With the
    // cursor at the end, "tight" becomes "tight [FLOP] ".
    if (!text.isEmpty() && !text.endsWith(' ') && !text.endsWith('\n')) insert += ' ';
    insert += token + ' ';
    // textCursor returns a copy, so it is set back to place the caret after the tag. Selected text
    // is replaced by the insertion.
    QTextCursor cursor = m_text->textCursor();
    cursor.insertText(insert);
    m_text->setTextCursor(cursor);
    m_text->setFocus();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Inserimento tag fallito: {}", e.what());
  }
}

void PlayerNotesEditor::save() {
  try {
    const PlayerNotesSave saved =
        save_player_note(m_player_name.toStdString(), m_text->toPlainText().toStdString());
    if (!saved.ok) {
      // The text stays in the window, so the user can try again or copy it.
      QString text =
          QStringLiteral("Salvataggio non riuscito: %1").arg(QString::fromStdString(saved.error));
      // An unreadable file can have been set aside even though the write failed, so the user is
      // told where it went.
      if (saved.kept_aside) {
        text += QStringLiteral(" Il file illeggibile è stato conservato come %1.")
                    .arg(file_name(*saved.kept_aside));
      }
      show_status(text, true);
      return;
    }
    // The note is stored, but closing now would hide the notice about the old file.
    if (saved.kept_aside) {
      show_status(QStringLiteral("Nota salvata. Il file precedente, non leggibile, è stato "
                                 "conservato come %1.")
                      .arg(file_name(*saved.kept_aside)),
                  false);
      // Nothing is left to cancel, so only the label changes. The button still rejects the dialog,
      // so a caller cannot take a rejected result to mean that nothing was saved.
      m_cancel->setText(QStringLiteral("Chiudi"));
      return;
    }
    accept();
  } catch (const std::exception& e) {
    // An exception counts as a failed save: the window stays open with the text and shows the
    // reason.
    VLOG_ERROR(log(), "Errore salvataggio nota: {}", e.what());
    show_status(QStringLiteral("Salvataggio non riuscito: %1").arg(QString::fromUtf8(e.what())),
                true);
  }
}

}  // namespace velmarn
