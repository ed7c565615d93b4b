#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace quillfen {

// Pixel positions on the drawing panel where an engine's texts go.
struct EngineLayout {
    int32_t TermX = 0;
    int32_t TermY = 0;
    int32_t SuggestX = 0;
    int32_t SuggestY = 0;
};

// The global layout table: element i belongs to engine code i, indexed from 1, every access
// tested against its bounds (fatal when outside).
class EngineLayoutTable {
public:
    static constexpr int32_t kCount = 2;
    EngineLayoutTable();
    EngineLayout& At(int64_t index);
    int32_t Count() const { return kCount; }

private:
    friend void FreeGlobals();
    std::array<std::unique_ptr<EngineLayout>, kCount> records_;
};

enum EngineCode : int32_t { EngineBaidu = 1, EngineGoogle = 2 };

// Live from InitGlobals to FreeGlobals.
extern EngineLayoutTable* EngineLayouts;
// The selected engine; 0 until the first engine is selected.
extern int32_t CurrentEngine;

void InitGlobals();
void FreeGlobals();

} // namespace quillfen
