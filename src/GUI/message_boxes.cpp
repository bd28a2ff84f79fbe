/*
 * Shows modal message boxes and a one-line text prompt, each of which a replaceable handler can
 * answer instead. The message functions go through one dispatcher, which asks the installed
 * handler first and builds a real box only when there is none. The text prompt follows the same
 * pattern with its own handler. Both handlers are process-wide state, with no locking around them.
 */
#include "GUI/message_boxes.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace velmarn {
namespace {

// Returned by reference so that the setter can swap the stored handler in place; it starts out
// empty, which means real boxes.
MessageHandler& handler() {
  static MessageHandler h;
  return h;
}

TextPromptHandler& prompt_handler() {
  static TextPromptHandler h;
  return h;
}

// Boxes show their text as written: it often holds names (players, aliases,
// databases, files) that must never be read as markup.
QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(default_button);
  // exec() blocks in a nested event loop until the box closes, then returns the pressed button's
  // value as an int.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool show(QWidget* parent, MessageKind kind, const QString& title, const QString& text,
          QuestionIcon icon = QuestionIcon::Question) {
  // The handler is not given the icon, so both question styles look the same to it.
  if (const auto& h = handler()) return h(parent, kind, title, text);
  switch (kind) {
    case MessageKind::Information:
      run_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
      return false;
    case MessageKind::Warning:
      run_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
      return false;
    case MessageKind::Critical:
      run_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
      return false;
    case MessageKind::Question:
      // No is the default button, so pressing Enter straight away declines; anything but Yes gives
      // false.
      return run_box(parent,
                     icon == QuestionIcon::Question ? QMessageBox::Question
                                                    : QMessageBox::Critical,
                     title, text, QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::No) == QMessageBox::Yes;
  }
  return false;
}

}  // namespace

MessageHandler set_message_handler(MessageHandler h) {
  // After the swap h holds the previous handler, so a caller can install B, get A back, and later
  // pass A in again to restore it.
  std::swap(handler(), h);
  return h;
}

void show_information(QWidget* parent, const QString& title, const QString& text) {
  show(parent, MessageKind::Information, title, text);
}
void show_warning(QWidget* parent, const QString& title, const QString& text) {
  show(parent, MessageKind::Warning, title, text);
}
void show_critical(QWidget* parent, const QString& title, const QString& text) {
  show(parent, MessageKind::Critical, title, text);
}
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text, QuestionIcon icon) {
  return show(parent, MessageKind::Question, title, text, icon);
}

TextPromptHandler set_text_prompt_handler(TextPromptHandler h) {
  std::swap(prompt_handler(), h);
  return h;
}

std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial) {
  if (const auto& h = prompt_handler()) return h(parent, title, label, initial);
  bool ok = false;
  const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
  // Cancelling gives nullopt, while accepting an empty field gives an empty string, so callers can
  // tell the two apart.
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace velmarn
