/*
 * Loads one playback file: load sets the memory budget, picks the reader by file name and runs it,
 * turning any allocation failure into TooLarge. Each reader opens its source, fixes up every
 * revolution, charges it to the shared budget before appending it, and fills in the status, title
 * and text the window shows; only a Loaded result carries a list.
 */
#include "PlaybackLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "ClfLogFile.h"
#include "LoggerTable.h"
#include "SystemMemory.h"
#include "Utility.h"

namespace {

QString windowText(const char* text) { return QCoreApplication::translate("TarselMainWindow", text); }

// Version-1 lidars keep their debug values in bytes 13..23; a recording stores only
// bytes 0..12, so playback puts them back where the texts expect them.
constexpr int Version1CopyFrom = 0;
constexpr int Version1CopyTo = 13;
constexpr int Version1CopyLength = 11;

void failOpen(PlaybackLoad& load) {
  load.status = PlaybackLoad::OpenFailed;
  load.title = windowText("打开文件");
  load.text = windowText("打开播放文件失败！！");
}

void failTooLarge(PlaybackLoad& load) {
  load.status = PlaybackLoad::TooLarge;
  // Drops the revolutions read so far and, through squeeze, their capacity too, so a refused load
  // releases its memory at once.
  load.scans.clear();
  load.scans.squeeze();
  load.title = windowText("打开文件");
  load.text = windowText("播放文件太大，内存无法容纳！！");
}

}  // namespace

PlaybackKind PlaybackLoader::kindOf(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  // Checked in this order, so a name holding both ".clf" and ".bag" counts as a CLF log.
  if (name.contains(QLatin1String(".clf"))) return PlaybackKind::Clf;
  if (name.contains(QLatin1String(".bag"))) return PlaybackKind::RosBag;
  return PlaybackKind::Recording;
}

void PlaybackLoader::zeroNonFiniteRanges(LaserScan& scan) {
  for (LaserPoint& p : scan.points)
    if (!std::isfinite(p.range)) p.range = 0.f;
}

PlaybackLoad PlaybackLoader::load(const QString& path) const {
  uint64_t limit = budget_;
  // With no budget set, the limit is three quarters of the available memory: 8 GiB available gives
  // 6 GiB. Dividing before multiplying keeps the product from overflowing, and an available amount
  // that reads as 0 leaves the load without a limit.
  if (limit == 0) {
    const uint64_t available = availableMemoryBytes();
    limit = available > 0 ? available / 4 * 3 : std::numeric_limits<uint64_t>::max();
  }
  LoadBudget budget(limit);
  const PlaybackKind kind = kindOf(path);
  PlaybackLoad load;
  try {
    switch (kind) {
      case PlaybackKind::Clf:
        load = loadClf(path, budget);
        break;
      case PlaybackKind::RosBag:
        load = loadRosBag(path, budget);
        break;
      case PlaybackKind::Recording:
        load = loadRecording(path, budget);
        break;
    }
  } catch (const std::bad_alloc&) {
    load = PlaybackLoad();
    failTooLarge(load);
  }
  // Set after the switch, so a load replaced on bad_alloc still reports its kind.
  load.kind = kind;
  return load;
}

PlaybackLoad PlaybackLoader::loadRecording(const QString& path, LoadBudget& budget) const {
  PlaybackLoad load;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    failOpen(load);
    return load;
  }
  // Set as soon as the file opens; a header that does not read skips the loop and gives a Loaded
  // load with no revolutions.
  load.hasHeader = true;
  if (Utility::ReadHeader(load.header, &file)) {
    const bool version1 = load.header.mode == 1;
    while (file.isOpen() && !file.atEnd()) {
      LaserScan scan;
      if (!Utility::ReadMessage(scan, &file)) {
        // ReadMessage logged why and closed the file; what came before is played.
        load.stoppedAtDamage = true;
        break;
      }
      if (version1)
        std::memmove(scan.debug.bytes + Version1CopyTo, scan.debug.bytes + Version1CopyFrom,
                     Version1CopyLength);
      zeroNonFiniteRanges(scan);
      // The budget is asked after the fix-ups, with the revolution's capacity, and a refusal
      // discards everything read so far rather than playing what came before.
      if (!budget.admit(load.scans.size(), LoadBudget::bytesOf(scan))) {
        failTooLarge(load);
        return load;
      }
      load.scans.append(std::move(scan));
    }
  }
  file.close();
  load.status = PlaybackLoad::Loaded;
  return load;
}

PlaybackLoad PlaybackLoader::loadClf(const QString& path, LoadBudget& budget) const {
  PlaybackLoad load;
  ClfLogFile clf;
  clf.reader.open(QFile::encodeName(path).toStdString(), std::ios::in);
  if (!clf.reader.is_open()) {
    std::fprintf(stderr, "Error: cannot open file %s\n", QFile::encodeName(path).constData());
    failOpen(load);
    return load;
  }
  LaserScan scan;
  // A log is read up to its first line that is not a scan; a damaged scan line
  // costs only itself.
  for (;;) {
    if (!clf.readScan(scan)) {
      if (clf.lastRecordDamaged()) continue;
      break;
    }
    zeroNonFiniteRanges(scan);
    if (!budget.admit(load.scans.size(), LoadBudget::bytesOf(scan))) {
      failTooLarge(load);
      return load;
    }
    // Appended as a copy because the same scan is filled again by the next readScan.
    load.scans.append(scan);
  }
  clf.reader.close();
  load.status = PlaybackLoad::Loaded;
  return load;
}

PlaybackLoad PlaybackLoader::loadRosBag(const QString& path, LoadBudget& budget) const {
  PlaybackLoad load;
  RosBagRead read = RosBagReader::read(path, chooseTopic_, budget);
  switch (read.status) {
    case RosBagRead::Loaded:
      load.status = PlaybackLoad::Loaded;
      // swap hands the bag reader's list over without copying it.
      load.scans.swap(read.scans);
      // Messages the bag library left out: the rest plays, and the user is told.
      if (!read.message.isEmpty()) {
        load.title = windowText("ROS数据包");
        load.text = windowText("%1\n其余消息照常播放。").arg(read.message);
        load.warning = true;
        loggerAt(LogWarn).warn("bag playback of {}: {}", path.toStdString(), read.message.toStdString());
      }
      break;
    case RosBagRead::OpenFailed:
      load.status = PlaybackLoad::BagOpenFailed;
      load.title = windowText("打开数据包错误");
      load.text = windowText("%1").arg(read.message);
      break;
    case RosBagRead::NoLaserTopic:
      load.status = PlaybackLoad::NoLaserTopic;
      load.title = windowText("ROS数据包");
      load.text = windowText("无激光数据！！");
      load.warning = true;
      break;
    case RosBagRead::Cancelled:
      load.status = PlaybackLoad::Cancelled;
      break;
    case RosBagRead::ReadFailed:
      load.status = PlaybackLoad::ReadFailed;
      load.title = windowText("打开数据包错误");
      load.text = windowText("读取数据包失败：%1").arg(read.message);
      break;
    case RosBagRead::TooLarge:
      failTooLarge(load);
      break;
  }
  // Every failure except a cancelled topic choice is logged as an error with the reader's message.
  if (!load.ok() && load.status != PlaybackLoad::Cancelled)
    loggerAt(LogError).error("bag playback of {} failed: {}", path.toStdString(), read.message.toStdString());
  return load;
}
