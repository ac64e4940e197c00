a = 1
bb = 2
a_really_long_name_for_a_setting_of_the_whole_project_yes = 3
c = 4
ddd = 5

e = 6
ff = 7
# output
a = 1
bb = 2
a_really_long_name_for_a_setting_of_the_whole_project_yes = 3
c = 4
ddd = 5

e  = 6
ff = 7
