/*
 * Builds the filters in a fixed order, pairs each with an enabled flag read from the settings
 * under its name, and runs the enabled ones as a chain over two owned buffers. The constructor
 * fills entries_ and tail_, setEnabled writes a flag back to the settings, and run reads both.
 */
#include "ScanFilterSet.h"

#include <QCoreApplication>

#include "TarselSettings.h"
#include "filters/LaserFuse.h"
#include "filters/NoiseFilter.h"
#include "filters/PingPangFilter.h"
#include "filters/SunGlassFilter.h"

ScanFilterSet::ScanFilterSet() {
  std::vector<std::unique_ptr<FilterInterface>> filters;
  filters.push_back(std::make_unique<NoiseFilter>());
  auto tail = std::make_unique<NoiseFilter>();
  // The window names the tail filter, so its name is translated in the window's context.
  tail->setName(QCoreApplication::translate("TarselMainWindow", "TailFilter"));
  // The raw pointer is taken before the move, because the unique_ptr is empty afterwards; run
  // finds the tail filter by comparing against this address.
  tail_ = tail.get();
  filters.push_back(std::move(tail));
  filters.push_back(std::make_unique<SunGlassFilter>());
  filters.push_back(std::make_unique<PingPangFilter>());
  filters.push_back(std::make_unique<LaserFuse>());

  TarselSettings* settings = TarselSettings::instance();
  for (auto& filter : filters) {
    // A filter whose name has no stored value starts disabled.
    const bool enabled = settings->value(filter->name(), false).toBool();
    entries_.push_back({std::move(filter), enabled});
  }
}

ScanFilterSet::~ScanFilterSet() = default;

FilterInterface* ScanFilterSet::at(int index) const {
  return index >= 0 && index < size() ? entries_[size_t(index)].filter.get() : nullptr;
}

QString ScanFilterSet::name(int index) const {
  const FilterInterface* filter = at(index);
  return filter ? filter->name() : QString();
}

bool ScanFilterSet::isEnabled(int index) const {
  return index >= 0 && index < size() && entries_[size_t(index)].enabled;
}

int ScanFilterSet::indexOf(const QObject* filter) const {
  for (int i = 0; i < size(); ++i)
    if (entries_[size_t(i)].filter.get() == filter) return i;
  return -1;
}

bool ScanFilterSet::setEnabled(const QObject* filter, bool enabled) {
  const int index = indexOf(filter);
  // An object not in the set changes neither a flag nor the settings.
  if (index < 0) return false;
  Entry& entry = entries_[size_t(index)];
  entry.enabled = enabled;
  TarselSettings::instance()->setValue(entry.filter->name(), enabled);
  return true;
}

const LaserScan& ScanFilterSet::run(const LaserScan& in, int lidarType, int version) {
  // Two revolutions take turns as input and output, so no filter reads what it writes
  // and no revolution is copied more than once per filter.
  const LaserScan* source = &in;
  int next = 0;
  for (Entry& entry : entries_) {
    if (!entry.enabled) continue;
    if (entry.filter.get() == tail_) entry.filter->setStrategy(TailStrategy);
    LaserScan& target = buffers_[next];
    entry.filter->filter(*source, lidarType, version, target);
    source = &target;
    // Toggles between the two buffers: three enabled filters write buffers 0, 1 and 0 in turn, so
    // the result is buffers_[0].
    next ^= 1;
  }
  return *source;
}
