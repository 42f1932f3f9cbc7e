#include <cfgmgr32.h>

#include "../exports.h"

namespace winsim {

const ExportTable& cfgmgr32_exports() {
  static const ExportTable table = {
      {"CM_Locate_DevNodeA", as_export(&CM_Locate_DevNodeA)},
      {"CM_Get_Parent", as_export(&CM_Get_Parent)},
      {"CM_Get_Child", as_export(&CM_Get_Child)},
      {"CM_Get_Sibling", as_export(&CM_Get_Sibling)},
      {"CM_Get_Device_IDA", as_export(&CM_Get_Device_IDA)},
      {"CM_Get_DevNode_Status", as_export(&CM_Get_DevNode_Status)},
      {"CM_Get_DevNode_Registry_PropertyA", as_export(&CM_Get_DevNode_Registry_PropertyA)},
      {"CM_Reenumerate_DevNode", as_export(&CM_Reenumerate_DevNode)},
      {"CM_Delete_DevNode_Key", as_export(&CM_Delete_DevNode_Key)},
      {"CM_Disable_DevNode", as_export(&CM_Disable_DevNode)},
      {"CM_Enable_DevNode", as_export(&CM_Enable_DevNode)},
      {"CM_Remove_SubTree", as_export(&CM_Remove_SubTree)},
  };
  return table;
}

}  // namespace winsim
