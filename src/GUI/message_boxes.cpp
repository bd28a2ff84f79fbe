#include "GUI/message_boxes.h"

#include <QMessageBox>

namespace velmarn {
namespace {

MessageHandler& handler() {
  static MessageHandler h;
  return h;
}

bool show(QWidget* parent, MessageKind kind, const QString& title, const QString& text) {
  if (const auto& h = handler()) return h(parent, kind, title, text);
  switch (kind) {
    case MessageKind::Information:
      QMessageBox::information(parent, title, text);
      return false;
    case MessageKind::Warning:
      QMessageBox::warning(parent, title, text);
      return false;
    case MessageKind::Critical:
      QMessageBox::critical(parent, title, text);
      return false;
    case MessageKind::Question:
      return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No) == QMessageBox::Yes;
  }
  return false;
}

}  // namespace

MessageHandler set_message_handler(MessageHandler h) {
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
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
  return show(parent, MessageKind::Question, title, text);
}

}  // namespace velmarn
