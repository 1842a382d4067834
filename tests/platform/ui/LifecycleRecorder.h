/*
 * Writes a container's calls into plain strings, so a test can compare a whole sequence with one
 * expected list. Recorders built on the same log interleave their entries, which shows the order
 * between controllers as well as within one.
 */
#pragma once
// A controller that notes its lifecycle callbacks as "name:event" in a shared log, for the
// callback-order tables of the container tests.

#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace kittest {

using Log = std::vector<std::string>;

class LifecycleRecorder : public platform::ui::ViewController {
public:
    LifecycleRecorder(std::string name, Log& log) : name_(std::move(name)), log_(log) { setTitle(name_); }
    void viewDidLoad() override { log_.push_back(name_ + ":didLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ":willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ":didAppear"); }
    void viewWillDisappear(bool) override {
        // Read during the callback: a popped B gives "B:willDisappear(leaving)", while an A merely
        // covered by a push gives "A:willDisappear".
        log_.push_back(name_ + ":willDisappear" + (isMovingFromParent() ? "(leaving)" : ""));
    }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ":didDisappear"); }
    void willMoveToParent(platform::ui::ViewController* parent) override {
        ViewController::willMoveToParent(parent);
        log_.push_back(name_ + (parent ? ":willMoveTo" : ":willMoveToNothing"));
    }
    void didMoveToParent(platform::ui::ViewController* parent) override {
        ViewController::didMoveToParent(parent);
        log_.push_back(name_ + (parent ? ":didMoveTo" : ":didMoveToNothing"));
    }

private:
    std::string name_;
    // A reference, so the log must outlive the recorder.
    Log& log_;
};

}  // namespace kittest
