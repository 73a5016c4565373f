// The values the about box shows. They belong to the application-information object,
// which lives above this library; the application hands them over through
// Utility::setAboutInformationSource.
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
