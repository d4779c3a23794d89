/*
 * Gives each connection status a fixed text form, spelled out per member so that reordering the
 * enum leaves the texts unchanged.
 */
#include "logic/link/pelko_listen.h"

namespace pelko {

std::string toString(ConnectionStatus status) {
  switch (status) {
    case ConnectionStatus::none: return "ConnectionStatus.none";
    case ConnectionStatus::connect: return "ConnectionStatus.connect";
    case ConnectionStatus::connecting: return "ConnectionStatus.connecting";
    case ConnectionStatus::sync: return "ConnectionStatus.sync";
    case ConnectionStatus::syncComplete: return "ConnectionStatus.syncComplete";
    case ConnectionStatus::unconnected: return "ConnectionStatus.unconnected";
    case ConnectionStatus::inTransition: return "ConnectionStatus.inTransition";
  }
  // Reached only by a value outside the enum, such as one cast from an integer.
  return "ConnectionStatus.none";
}

}  // namespace pelko
