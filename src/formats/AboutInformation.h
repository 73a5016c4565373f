// The values the about box shows, as the application-information object gives them.
#pragma once

#include <QString>

struct AboutInformation {
  QString version;
  QString author;
  QString authorNickname;
  QString website;
  QString email;
  QString buildTime;
  QString copyright;
};
