// The five scan filters the user can tick, in the order they were created: noise,
// tail (a second noise filter switched to its incidence strategy), glare, error-code
// and jitter. Each one's enabled flag lives in the settings file under its name.
//
// The window builds its filter menu by looping over the set (one checkable action per
// filter, text = name()) and hands each revolution to run(). Enabled filters always
// run in creation order, whatever their addresses are.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "QuorvelTypes.h"
#include "filters/FilterInterface.h"

class ScanFilterSet {
 public:
  static constexpr int TailStrategy = 1;

  // Creates the five filters and reads their flags from TarselSettings.
  ScanFilterSet();
  ~ScanFilterSet();
  ScanFilterSet(const ScanFilterSet&) = delete;
  ScanFilterSet& operator=(const ScanFilterSet&) = delete;

  int size() const { return int(entries_.size()); }
  FilterInterface* at(int index) const;
  // Settings key and menu text of a filter: its name.
  QString name(int index) const;
  bool isEnabled(int index) const;
  // The position of a filter (for instance an action's parent), or -1.
  int indexOf(const QObject* filter) const;
  FilterInterface* tailFilter() const { return tail_; }

  // Stores the flag in the settings file as well. False for an object not in the set.
  bool setEnabled(const QObject* filter, bool enabled);

  // Every enabled filter, in creation order, each on the previous one's output. The
  // tail filter gets its strategy before every run, so a change made elsewhere lasts
  // one revolution at most. Returns `in` itself when no filter is enabled; otherwise a
  // revolution the set owns, valid until the next run.
  const LaserScan& run(const LaserScan& in, int lidarType, int version);

 private:
  struct Entry {
    std::unique_ptr<FilterInterface> filter;
    bool enabled = false;
  };
  std::vector<Entry> entries_;
  FilterInterface* tail_ = nullptr;
  LaserScan buffers_[2];
};
