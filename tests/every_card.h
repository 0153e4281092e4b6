// every_card.h: the names of every profile in the cards folder, sorted, for
// tests that run each card: a new card is tested without editing a test.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> every_card() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(AFTERGLOW_CARDS_DIR))
        if (entry.path().extension() == ".card")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}
