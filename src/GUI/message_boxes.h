#pragma once

// The message boxes of the windows, through one replaceable handler so that
// tests can record them (and answer questions) instead of blocking on a modal
// box. Windows call these in place of the QMessageBox statics.

#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace velmarn {

enum class MessageKind { Information, Warning, Critical, Question };

// Returns the answer for a question (true = Yes); ignored for the others.
using MessageHandler = std::function<bool(QWidget* parent, MessageKind kind, const QString& title,
                                          const QString& text)>;

// Replaces the handler; an empty one restores the real boxes. Returns the
// previous handler.
MessageHandler set_message_handler(MessageHandler handler);

void show_information(QWidget* parent, const QString& title, const QString& text);
void show_warning(QWidget* parent, const QString& title, const QString& text);
void show_critical(QWidget* parent, const QString& title, const QString& text);
// A Yes/No question, No by default; true for Yes. Destructive steps ask with
// the critical icon; the handler sees both as a Question.
enum class QuestionIcon { Question, Critical };
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                QuestionIcon icon = QuestionIcon::Question);

// A one-line text prompt, prefilled with `initial`; none when it was
// cancelled. Replaceable like the boxes (an empty handler restores the real
// prompt).
using TextPromptHandler = std::function<std::optional<QString>(
    QWidget* parent, const QString& title, const QString& label, const QString& initial)>;
TextPromptHandler set_text_prompt_handler(TextPromptHandler handler);
std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial = QString());

}  // namespace velmarn
