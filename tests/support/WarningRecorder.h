// Records what Qt warns about while it is alive (one at a time per process): a style
// sheet that does not parse, an image it cannot load. The offscreen platform's own
// remarks on what it cannot do (raise a window, grab the keyboard, size hints) are
// left out; they say nothing about the program.
#pragma once

#include <QStringList>
#include <QtGlobal>

class WarningRecorder {
 public:
  WarningRecorder() {
    active() = this;
    previous_ = qInstallMessageHandler(&WarningRecorder::handle);
  }
  ~WarningRecorder() {
    qInstallMessageHandler(previous_);
    active() = nullptr;
  }
  WarningRecorder(const WarningRecorder&) = delete;
  WarningRecorder& operator=(const WarningRecorder&) = delete;

  const QStringList& warnings() const { return warnings_; }
  void clear() { warnings_.clear(); }

 private:
  static WarningRecorder*& active() {
    static WarningRecorder* recorder = nullptr;
    return recorder;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    WarningRecorder* self = active();
    const bool noise = message.startsWith(QLatin1String("This plugin does not support "));
    if (self && (type == QtWarningMsg || type == QtCriticalMsg) && !noise) self->warnings_ << message;
    if (self && self->previous_) self->previous_(type, context, message);
  }

  QtMessageHandler previous_ = nullptr;
  QStringList warnings_;
};
