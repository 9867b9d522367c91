// Annotations: what an imported annotations file left beside the transcript
// (the cast, activity, other points of view and context tags), read for the
// page.

#include "desktop/annotations/annotations_commands.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

extern const Subsystem annotations_subsystem = {
    .name = "annotations",
    .register_commands = register_annotations_commands,
};

}  // namespace wq
