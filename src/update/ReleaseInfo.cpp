/*
 * Turns one reply body into a ReleaseInfo and judges versions and links. An empty body or a JSON
 * parse failure leaves valid false with a reason in error; anything else that parses is valid,
 * each field read through stringField. versionValue packs a version into one int, so
 * isNewerVersion compares two ints.
 */
#include "ReleaseInfo.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

namespace {
QString stringField(const QJsonObject& object, const char* key) {
  // QJsonValue::toString gives an empty string for a missing or non-string value, so no field
  // check is needed.
  return object.value(QLatin1String(key)).toString();
}
}  // namespace

ReleaseInfo ReleaseInfo::parseReleaseInfo(const QByteArray& data) {
  ReleaseInfo info;
  if (data.isEmpty()) {
    info.error = QCoreApplication::translate("TarselUpdateManager", "无法获取更新信息或者无可用发布版本");
    return info;
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    info.error = parseError.errorString();
    return info;
  }
  // Set before any field is read: a document with none of the keys is still valid.
  info.valid = true;
  const QJsonObject object = document.object();  // empty for a top-level array
  info.html_url = stringField(object, "html_url");
  info.name = stringField(object, "name");
  info.assets = releaseAssetUrls(object.value(QLatin1String("assets")).toArray());
  info.body = stringField(object, "body");
  info.tarball_url = stringField(object, "tarball_url");
  info.zipball_url = stringField(object, "zipball_url");
  return info;
}

QStringList ReleaseInfo::releaseAssetUrls(const QJsonArray& assets) {
  QStringList urls;
  urls.reserve(assets.size());
  for (const QJsonValue& asset : assets) urls << stringField(asset.toObject(), "browser_download_url");
  return urls;
}

int ReleaseInfo::versionValue(const QString& version) {
  // Every 'v' anywhere is removed: "v1.2.3" and "1.v2.3" both become "1.2.3".
  const QStringList parts = QString(version).remove(QLatin1Char('v')).split(QLatin1Char('.'));
  if (parts.size() != 3) return -1;
  int value = 0;
  for (const QString& part : parts) {
    // Digits only: toInt alone would also take signs, spaces and other scripts' digits.
    if (part.isEmpty() || part.size() > 3) return -1;
    for (const QChar c : part) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
    }
    const int number = part.toInt();
    if (number > 255) return -1;
    // For "v0.3.5": 0, then (0<<8)|3 = 3, then (3<<8)|5 = 773; "1.0.0" gives 65536, the greater.
    // The largest, 255.255.255, is 16777215, well inside int.
    value = (value << 8) | number;
  }
  return value;
}

bool ReleaseInfo::isNewerVersion(const QString& releaseName, const QString& currentVersion) {
  const int release = versionValue(releaseName);
  const int current = versionValue(currentVersion);
  // An unreadable version on either side tells nothing, so nothing is offered.
  return release >= 0 && current >= 0 && release > current;
}

bool ReleaseInfo::isOfferedLink(const QString& link) {
  const QUrl url(link, QUrl::TolerantMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}
