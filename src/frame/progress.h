// The progress record: the game's only persistent state, stored as the flat
// 2514-byte little-endian image HiScore.dat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/ranking_protocol.h"

constexpr int STAGE_MAX = 60;
// Whether a stage index addresses the progress record.
inline bool stageIndexValid(int n) { return n >= 0 && n < STAGE_MAX; }
constexpr int NET_TEXT_SIZE = 33;
constexpr std::size_t PROGRESS_FILE_SIZE = 2514;
extern const char* const PROGRESS_FILE;

enum StageStateValue { STAGE_LOCKED = 0, STAGE_OPEN = 1, STAGE_HIDDEN = 2, STAGE_CLEARED = 3 };

extern int playTime;
extern int totalRetry;
extern int maxScore;
extern int stageScore[STAGE_MAX];
extern int stageState[STAGE_MAX];
extern int stageDeath[STAGE_MAX];
extern int stagePlay[STAGE_MAX];
extern int stageMinRetry[STAGE_MAX];
extern int stageCoin[STAGE_MAX];
extern int currentStage;
extern int selectedChara;
extern int windowMode;
extern int bgmVolume;
extern int seVolume;
extern int advCut;
extern int netStageScore[STAGE_MAX];
extern int netStageDeath[STAGE_MAX];
extern int netStagePlay[STAGE_MAX];
extern int netStageMinRetry[STAGE_MAX];
extern char netId[NET_TEXT_SIZE];
extern char netPassword[NET_TEXT_SIZE];
extern int netMaxScore;
extern int netPlayTime;
extern int netTotalRetry;

void loadProgress();
void saveProgress();
void resetProgress();
int countCoins();

// The record as the bytes of the file, and back. fromBytes reads as far as
// the data goes; the fields past its end keep their current values.
std::vector<std::uint8_t> progressToBytes();
void progressFromBytes(const std::uint8_t* data, std::size_t size);
// Sets every field to zero, as at start-up before loading.
void clearProgress();
