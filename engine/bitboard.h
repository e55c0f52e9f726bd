// Square geometry and attack tables.
#pragma once

void initAttackTables();
