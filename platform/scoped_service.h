#pragma once
// Installs a process-wide service for one scope. Every service has a setter that installs a new
// value and returns the one it replaced; ScopedService calls it on construction and puts the
// replaced value back on destruction, so a test that stops half-way leaves nothing installed.
//
//   plat::ScopedService<&vx::SetMainWindow> link(&main);   // or the alias vx::ScopedMainWindow
//
// The services and their aliases are listed in editor/services.h.

#include <utility>

namespace plat {

template <auto Install> class ScopedService;

template <class Value, Value (*Install)(Value)> class ScopedService<Install> {
public:
    explicit ScopedService(Value value) : previous_(Install(std::move(value))) {}
    ~ScopedService() { Install(std::move(previous_)); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    Value previous_;
};

} // namespace plat
