// One notification waiting for a free place on screen, held by value.
#pragma once

#include <QString>

struct NotifyMessage {
  QString icon;  // anything a QPixmap can load, e.g. ":/resources/images/message.png"
  QString title;
  QString body;
  QString url;         // opened by a left click; empty = none
  int messageId = -1;  // identity for the duplicate rule; -1 = compare by body text
};
