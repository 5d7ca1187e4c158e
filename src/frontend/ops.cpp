/*
 * Holds the three service pointers, null until set; only the pointer is kept, so a table must
 * outlive its use.
 */
#include "frontend/ops.h"

const LinkOps *link_ops = nullptr;
const CdDriveOps *cd_drive_ops = nullptr;
const DiskDriveOps *disk_drive_ops = nullptr;

const LinkOps *frontend_set_link_ops(const LinkOps *ops) { return link_ops = ops; }
void frontend_set_cd_drive_ops(const CdDriveOps *ops) { cd_drive_ops = ops; }
void frontend_set_disk_drive_ops(const DiskDriveOps *ops) { disk_drive_ops = ops; }
