#pragma once

#include <cstdint>
#include <utility>

namespace NBCore::JSONReading {

// What was readied for one document while its bytes arrive (prepareParser). Whatever of it the document's
// parse has not taken is released when this goes: the reply it was readied for has ended, succeeded,
// failed or been cancelled, and the next reply must not find megabytes kept for a body that never came.
class [[nodiscard]] BodyPreparation {
public:
    BodyPreparation() = default;
    explicit BodyPreparation(std::uint64_t generation) : m_generation(generation) {}
    BodyPreparation(BodyPreparation&& other) noexcept : m_generation(std::exchange(other.m_generation, 0)) {}
    BodyPreparation& operator=(BodyPreparation&& other) noexcept
    {
        if (this != &other) {
            release();
            m_generation = std::exchange(other.m_generation, 0);
        }
        return *this;
    }
    ~BodyPreparation() { release(); }

private:
    void release();

    // The preparation this stands for; 0 for none.
    std::uint64_t m_generation = 0;
};

} // namespace NBCore::JSONReading
