/*
 * Implements the cursor's stepping rules: reset sets the size and index, tick advances while
 * playing, the step calls move the index and their direction counters, and finishStep then clamps
 * the index and sets which steps are offered.
 */
#include "PlaybackCursor.h"

#include <QCoreApplication>
#include <algorithm>

void PlaybackCursor::reset(int size) {
  size_ = std::max(size, 0);
  index_ = size_ > 0 ? 0 : -1;
  nextSteps_ = previousSteps_ = 0;
  nextEnabled_ = previousEnabled_ = false;
  fresh_ = size_ > 0;
}

int PlaybackCursor::tick(bool playing) {
  if (size_ == 0) return -1;
  // The fresh flag keeps the first tick after reset on index 0 instead of moving straight on to 1.
  if (playing && !fresh_) {
    index_ = std::min(index_ + 1, size_ - 1);
  }
  fresh_ = false;
  return index_ >= 0 && index_ < size_ ? index_ : -1;
}

void PlaybackCursor::pause() {
  if (size_ == 0) return;
  nextEnabled_ = index_ < size_ - 1;
  previousEnabled_ = index_ > 0;
}

void PlaybackCursor::stepNext() {
  ++index_;
  ++nextSteps_;
  // A Next step takes one off the Previous count: after Previous, Previous, Next both counters are
  // 1; more than three Next steps clear the Previous count.
  if (nextSteps_ > 3 || previousSteps_ - 1 < 0)
    previousSteps_ = 0;
  else
    --previousSteps_;
}

void PlaybackCursor::stepPrevious() {
  --index_;
  --nextSteps_;
  ++previousSteps_;
  if (previousSteps_ > 3 || nextSteps_ < 0) nextSteps_ = 0;
}

bool PlaybackCursor::wantsJump() const {
  return previousSteps_ > JumpAfterSteps || nextSteps_ > JumpAfterSteps;
}

void PlaybackCursor::jumpTo(int index) {
  nextSteps_ = previousSteps_ = 0;
  // An empty list keeps index -1.
  index_ = size_ > 0 ? std::clamp(index, 0, size_ - 1) : -1;
}

void PlaybackCursor::finishStep(bool isNext) {
  if (isNext) {
    // Next is withdrawn on reaching the last revolution, not one press later.
    if (index_ >= size_ - 1) {
      index_ = size_ - 1;
      nextEnabled_ = false;
    } else {
      nextEnabled_ = true;
    }
    if (!previousEnabled_ && index_ > 0) previousEnabled_ = true;
  } else {
    // Previous may step to just before the first revolution, which shows nothing.
    if (index_ < 0) {
      index_ = -1;
      previousEnabled_ = false;
    } else {
      previousEnabled_ = true;
    }
    if (!nextEnabled_ && index_ >= 0 && index_ < size_ - 1) nextEnabled_ = true;
  }
}

QString PlaybackCursor::label() const {
  return QCoreApplication::translate("TarselMainWindow", "%1/%2").arg(index_ + 1).arg(size_);
}
