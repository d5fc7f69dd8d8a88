// A minimal implementation object for the event tests: it counts its default handler runs.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "tavrel/core/entities/eventdispatchert.hpp"

namespace tavrel_test {

// Gives the event tests a concrete dispatcher whose default handlers leave traces: a counter per
// kind of event, plus a 0 in the journal for a state change. The other methods read the inherited
// m_connections, keyed by uid, whose entries pair an identity with a connection.
struct event_probe : tavrel::core::entities::event_dispatcher_i {
    int state_changes = 0;
    int value_changes = 0;
    std::vector<int>* journal = nullptr;  // where the default handlers note their runs, when set

    void on_state_changed() override {
        ++state_changes;
        if (journal) journal->push_back(0);
    }
    void on_value_changed() override { ++value_changes; }
    event_probe* do_clone() const override { return new event_probe(*this); }

    std::size_t connection_count() const { return m_connections.size(); }
    // at throws std::out_of_range for a uid without an entry, so asking for a missing connection
    // ends in an error and does not add one.
    std::size_t identity_of(std::size_t uid) const { return m_connections.at(uid).first; }
    bool is_connected(std::size_t uid) const { return m_connections.at(uid).second.connected(); }
    std::map<std::size_t, std::size_t> identities() const {
        std::map<std::size_t, std::size_t> result;
        for (const auto& entry : m_connections) result[entry.first] = entry.second.first;
        return result;
    }
};

using probe_handle = tavrel::core::event_dispatcher_t<event_probe>;

inline probe_handle make_probe() { return probe_handle(std::make_shared<event_probe>()); }

inline std::size_t address_of(const event_probe& probe) {
    return reinterpret_cast<std::size_t>(&probe);
}

}  // namespace tavrel_test
