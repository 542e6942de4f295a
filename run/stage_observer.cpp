/*
 * Holds the observer that stages report to; a do-nothing default replaces null, so
 * stage_observer() always has an object.
 */
#include "run/stage_observer.h"

namespace ringsec {
namespace {

StageObserver nobody;
StageObserver* observer_in_force = &nobody;

}  // namespace

void install_stage_observer(StageObserver* observer) {
  observer_in_force = observer != nullptr ? observer : &nobody;
}

StageObserver& stage_observer() {
  return *observer_in_force;
}

}  // namespace ringsec
