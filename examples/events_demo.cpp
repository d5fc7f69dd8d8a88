// A change climbs an object tree: a leaf's state change is re-fired by each listening level.
#include <iostream>
#include <memory>

#include "tavrel/core/entities/eventdispatchert.hpp"

namespace {

struct node : tavrel::core::entities::event_dispatcher_i {
    explicit node(const char* name) : name(name) {}
    // Only prints; passing the event up to the next level is left to the library.
    void on_state_changed() override { std::cout << "  " << name << ": state changed\n"; }
    node* do_clone() const override { return new node(*this); }
    // Not owned, and clones copy just the pointer, so the text must outlive every node; the string
    // literals in main do.
    const char* name;
};

using node_handle = tavrel::core::event_dispatcher_t<node>;

}  // namespace

int main() {
    auto leaf = std::make_shared<node>("leaf");
    auto container = std::make_shared<node>("container");
    auto top = std::make_shared<node>("top");
    node_handle leaf_handle(leaf), container_handle(container), top_handle(top);
    // The listener is the object called and the source is the argument, so these two calls chain
    // leaf to container to top.
    container->bind_to_state_changed(&leaf_handle);
    top->bind_to_state_changed(&container_handle);

    std::cout << "dispatching a state change on the leaf:\n";
    leaf_handle.dispatch_state_changed();

    node_handle empty;
    try {
        // Called only for its exception, as this handle was given no node.
        empty.get_hash_int();
    } catch (const tavrel::tavrel_exc& error) {
        std::cout << "an empty handle reports: " << error.what() << "\n";
    }
    return 0;
}
