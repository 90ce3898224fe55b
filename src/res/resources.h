// Maskora's resources as one table for the window layer.
#pragma once

#include "platform/ui/resources/resource_types.h"

const ResourceTable& MaskoraResources();
