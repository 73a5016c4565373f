// The position in a loaded playback list and the rules for stepping through it: one
// revolution per timer tick while playing (stopping at the last), the current one again
// while paused, Previous and Next while paused, and the jump input after more than
// nine steps in one direction.
//
// The window asks tick() on every offline-timer tick and shows the revolution it names;
// after each step it sets its Previous/Next actions from previousEnabled() and
// nextEnabled() and its play label from label().
#pragma once

#include <QString>

class PlaybackCursor {
 public:
  static constexpr int JumpAfterSteps = 9;

  // A new list of `size` revolutions: index 0, counters cleared, both steps disabled.
  void reset(int size);

  int size() const { return size_; }
  int index() const { return index_; }
  bool isEmpty() const { return size_ == 0; }
  int nextSteps() const { return nextSteps_; }
  int previousSteps() const { return previousSteps_; }
  bool nextEnabled() const { return nextEnabled_; }
  bool previousEnabled() const { return previousEnabled_; }

  // The revolution to show on this tick, or -1 for none. The first tick after a load
  // shows the first revolution; playing then moves on by one per tick and stays on the
  // last; paused shows the current one while the index lies in the list.
  int tick(bool playing);

  // Play unchecked: Next offered below the last revolution, Previous above the first.
  void pause();

  // One step; afterwards ask wantsJump() and, when true, the jump input.
  void stepNext();
  void stepPrevious();
  // More than nine steps in one direction.
  bool wantsJump() const;
  // The jump input accepted: both counters cleared and the index set (clamped to the
  // list). A cancelled input changes nothing, so the next step asks again.
  void jumpTo(int index);
  // Ends a step: clamps the index and updates which steps are offered.
  void finishStep(bool isNext);

  // "%1/%2" with the 1-based position and the size.
  QString label() const;

 private:
  int size_ = 0;
  int index_ = -1;
  int nextSteps_ = 0;
  int previousSteps_ = 0;
  bool nextEnabled_ = false;
  bool previousEnabled_ = false;
  bool fresh_ = false;  // the current revolution has not been shown yet
};
