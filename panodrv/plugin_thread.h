#pragma once
// The threads of this plugin (polling, PTZ worker, firmware upload) start and are waited for here.
//
// StartPluginThread raises boost::thread_resource_error when no thread can be had (a host at its
// thread limit); every caller turns that into a result code, and the entry points' guard makes
// sure nothing else unwinds into the host either.
#include <boost/thread/thread.hpp>
#include <cstddef>
#include <functional>

namespace panodrv {

boost::thread StartPluginThread(size_t stackBytes, std::function<void()> body);

// Joins `thread` unless it is the calling thread itself (a host callback on that thread calling
// back in), which cannot wait for itself; answers whether it joined. A thread that is not joinable
// counts as joined.
bool JoinUnlessSelf(boost::thread& thread);

// For tests: the next `count` starts fail as they would in a host at its thread limit.
void FailNextThreadStarts(int count);

}  // namespace panodrv
