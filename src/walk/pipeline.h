// One ordered pipeline, many sources. A source says what to count, in
// report order: on the walking thread it fills the ring with steps (a
// directory entered, its files, the end of its files and of everything
// below it, an error), and it counts the file of a step when a worker, or
// the walking thread, asks. The pipeline does the rest, whatever the
// source: the ring hands the files to the workers and waits for the oldest,
// and every step goes, in order, to the reporter (step_report.h). Today's
// sources are the directory tree (tree_order.h), the file list
// (file_list.cc) and the stored tree of a revision (stored_tree.cc); a new
// one is a new Source, and the ring, the workers and the reporters stay as
// they are.
#ifndef TALLIM_WALK_PIPELINE_H_
#define TALLIM_WALK_PIPELINE_H_

namespace walk {

struct Walk;
struct Step;

class Source {
 public:
  virtual ~Source() = default;

  // Fills the ring, in report order, with NewStep, AddDirectoryStep and
  // AddError (step_ring.h), calling Flush where a worker could start on
  // what is filled. On the walking thread.
  virtual void Fill(Walk& walk) = 0;

  // Counts the file of `step`: its counts and `counted`, or its `error` or
  // `skipped`. On a worker (`onWalkingThread` false) it may hand the step
  // back instead, returning false with `retry` set: the walking thread then
  // counts it again when it reports it. On the walking thread it returns
  // true.
  virtual bool Count(Walk& walk, Step& step, bool onWalkingThread) = 0;

  // Work a worker does before counting while there is some: the directory
  // tree's listing ahead. WorkAhead returns false when the worker is to
  // stop, and sets `*done` when it did some.
  virtual bool HasWorkAhead(const Walk& /*walk*/) const { return false; }
  virtual bool WorkAhead(Walk& /*walk*/, bool* done) {
    *done = false;
    return true;
  }

  // Whether Count may run on a thread with a table of descriptors of its
  // own (platform::TakeOwnHandleTable): it opens files by path, or
  // through a directory's platform handle, and no other descriptor.
  virtual bool CountsWithOwnHandles() const { return false; }

  // Short of descriptors, while lean: gives up every directory descriptor
  // the source holds and can open again. The ring's own are given up by
  // EvictDirectories.
  virtual void GiveUpDescriptors(Walk& /*walk*/) {}
};

// Runs `source` through the pipeline: starts the workers, has the source
// fill the ring, reports every step, and stops the workers again.
void RunPipeline(Walk& walk, Source& source);

}  // namespace walk

#endif  // TALLIM_WALK_PIPELINE_H_
