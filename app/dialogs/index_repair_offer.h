// The offer made when an index turns out to be damaged: the user is told
// which index it is and may rebuild it at once (with progress). An index
// whose header is damaged cannot be rebuilt; it may be created again from
// the key expressions it still holds, or closed. Until then the table is
// not written (app/data/index_health.h).
#pragma once

class QWidget;

namespace zephol::app {

class CWorkAreaList;

// Installs the offer as the data layer's repair handlers.
void InstallIndexRepairOffer();

// Offers to rebuild entry `i` of the current work area, which is damaged:
// true when it was rebuilt (it is then sound again); otherwise it stays
// known broken.
bool OfferIndexRebuild(QWidget* owner, CWorkAreaList& list, int i);

// Checks every open index of the current work area (quietly) and offers to
// rebuild the first one found damaged: true when one was found.
bool OfferRepairOfDamagedIndex(QWidget* owner, CWorkAreaList& list, int config_filter = -1);

}  // namespace zephol::app
