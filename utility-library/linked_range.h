// Walks an intrusive list in a range-for. The link is read after the loop body has run, so nodes
// appended meanwhile are visited too.

#pragma once

namespace util {

template <typename Node, Node* Node::*link = &Node::next>
class LinkedRange {
 public:
  struct Iterator {
    Node* node;

    Node& operator*() const { return *node; }
    void operator++() { node = node->*link; }
    bool operator==(const Iterator&) const = default;
  };

  explicit LinkedRange(Node* first) : first_(first) {}
  Iterator begin() const { return {first_}; }
  Iterator end() const { return {nullptr}; }

 private:
  Node* first_;
};

// The list that starts at `first` and goes on through the member `next`.
template <typename Node>
LinkedRange<Node> linked(Node* first) {
  return LinkedRange<Node>{first};
}

}  // namespace util
