// One latest-release record as the release server answers it, and the rules that
// read it: the tolerant JSON reading, the version comparison and which links the
// program is willing to offer. Qt Core only, so it is testable without a window.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

struct ReleaseInfo {
  bool valid = false;  // the reply body parsed as JSON
  QString error;       // why not, when not valid
  QString html_url;    // the release's web page
  QString name;        // the release's version name, "v1.2.3"
  QStringList assets;  // each asset's download link
  QString body;        // release notes
  QString tarball_url;
  QString zipball_url;

  // Reads one reply body. A missing or non-string key reads as empty, a non-array
  // "assets" gives no assets, and a top-level array is valid with every field empty.
  static ReleaseInfo parseReleaseInfo(const QByteArray& data);
  // The "browser_download_url" of each element; empty for an element without one.
  static QStringList releaseAssetUrls(const QJsonArray& assets);

  // (major << 16) | (minor << 8) | patch of a version such as "v0.3.5" (every
  // lower-case "v" is dropped); -1 unless it is exactly three dotted decimal parts,
  // each from 0 to 255, so that no part can spill into its neighbour.
  static int versionValue(const QString& version);
  // True only when both versions are readable and the release's is the greater.
  static bool isNewerVersion(const QString& releaseName, const QString& currentVersion);

  // Whether a link from the release server may be offered and opened: https with a host.
  static bool isOfferedLink(const QString& link);
};
