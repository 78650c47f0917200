// Index files known to be broken, and the hand-over from the data layer to
// the offer that repairs them.
//
// When an engine operation on an index fails with the engine's damage
// error, the table is not written again until that index is rebuilt (or
// closed). The data layer notes the failure; the offer (app/dialogs) finds
// which index it is, tells the user and offers to rebuild it.
#pragma once

#include <QString>

#include "engine/core/context.h"
#include "engine/index/index.h"

namespace zephol::app {

class CWorkAreaList;
struct IndexFile;

// The engine's damage errors: a header that is not an index's (-310) and
// damage met inside a file (-910).
bool IsIndexDamage(int error);

// The broken index files, by path.
void MarkIndexBroken(const QString& path);
void MarkIndexSound(const QString& path);
bool IsIndexBroken(const QString& path);
// True when an index of the current work area is known broken.
bool CurrentIndexBroken(const CWorkAreaList& list);

// Notes that an operation on the table's indexes failed with `error` (a
// damage error is remembered until the offer runs).
void NoteIndexFailure(CWorkAreaList& list, int error);

// What the offer does; installed by the application (and tests).
struct IndexRepairHandlers {
  // An index file (of format `config`: NTX Clipper, CDX FoxPro) whose open
  // failed with a damage error: the index opened again (created from its
  // stored expressions), or null to close it.
  engine::DBIINDEX* (*open_failed)(CWorkAreaList& list, const IndexFile& file, engine::Config config) = nullptr;
  // An operation on the open indexes failed with a damage error.
  void (*damaged)(CWorkAreaList& list) = nullptr;
};
void InstallIndexRepairHandlers(const IndexRepairHandlers& handlers);

// An index open failed with `error`: the offer's index, or null.
engine::DBIINDEX* OfferAfterOpenFailure(CWorkAreaList& list, const IndexFile& file, engine::Config config, int error);
// Runs the offer for a failure noted since the last call, if any.
void OfferAfterNotedFailure();

}  // namespace zephol::app
