// The world ghosts of the setting "ghost = record | above", fetched in the
// background for the stage under the map's cursor: its board, then the run
// the setting names, checked by the rules and kept in runs/world/. Each
// stage is fetched once while the game runs; the frame loop never waits.
#pragma once

namespace world {

// Called every frame the map shows the stage: starts or goes on with its
// fetch. Does nothing when the setting wants no world run.
void wantGhost(int stage);
// Whether the stage's fetch is over (kept or given up) this session.
bool ghostFetched(int stage);
// Forgets what was fetched and lets a request still out go (tests).
void resetGhosts();

}  // namespace world
